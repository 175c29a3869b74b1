// The page's one way to raise a native notification. Inside the launcher the shell stands in for the
// page's Notification and tells it whether the system showed the notification; the result says so, so
// that nobody reports "sent" when nothing was shown. Never throws.
import { prefs } from "../../prefs/prefs";
import { rejectionText } from "../../bridge/failureMarks";

export type PushResult = { success: true } | { success: false; reason: string };

export const pushDisabledReason = "disabled_in_settings";
export const pushDeniedReason = "permission_denied";
export const pushNoAnswerReason = "no_answer";
// How long to wait for the notification to report that it was shown or refused.
export const pushAnswerMs = 10_000;

const shown: PushResult = { success: true };

interface NotificationLike {
  addEventListener?: (type: string, listener: (e: Event) => void) => void;
}

function errorReason(e: Event): string {
  const detail = (e as Event & { detail?: unknown; message?: unknown }).detail ?? (e as { message?: unknown }).message;
  const text = detail == null ? "" : rejectionText(detail);
  return text || "not_shown";
}

// A notification reports "show" once the system shows it and "error" when it could not be shown.
function outcome(n: NotificationLike): Promise<PushResult> {
  if (typeof n?.addEventListener !== "function") return Promise.resolve({ success: false, reason: pushNoAnswerReason });
  return new Promise((resolve) => {
    let done = false;
    const finish = (r: PushResult) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve(r);
    };
    const timer = setTimeout(() => finish({ success: false, reason: pushNoAnswerReason }), pushAnswerMs);
    n.addEventListener!("show", () => finish(shown));
    n.addEventListener!("error", (e) => finish({ success: false, reason: errorReason(e) }));
  });
}

// Outside the launcher: the browser's own notifications, asking for permission once when not decided.
async function browserPush(title: string, body: string): Promise<PushResult> {
  const N = typeof window !== "undefined" ? window.Notification : undefined;
  if (!N) return { success: false, reason: "unsupported" };
  let permission = N.permission;
  if (permission !== "granted" && permission !== "denied") permission = await N.requestPermission();
  if (permission !== "granted") return { success: false, reason: pushDeniedReason };
  return outcome(new N(title, { body, icon: "/icons/128x128.png" }));
}

export async function sendPush(title: string, body: string): Promise<PushResult> {
  try {
    if (!prefs.push()) return { success: false, reason: pushDisabledReason };
    let n: NotificationLike;
    try {
      n = new window.Notification(title, { title, body } as NotificationOptions);
    } catch (e) {
      console.warn("notification object refused", e);
      return await browserPush(title, body);
    }
    return await outcome(n);
  } catch (e) {
    console.error("notification failed", e);
    return { success: false, reason: rejectionText(e) || "failed" };
  }
}

// Device-code sign-in: show the code, open the site's page (where no browser opens, show its address
// instead), then ask every 2.5 s until the player has confirmed, the code expired, the time ran out (at most
// 10 min) or the player cancelled.
import { api, openUrl } from "../../bridge/api";
import type { Texts } from "../../i18n/texts";
import { rejectionSaid, said, words, type Said } from "../../i18n/said";
import type { LauncherState, PlainFields } from "./machine";
import type { ToastType } from "./toasts";

export const signInPollMs = 2_500;
export const signInLimitSecs = 600;

export interface SignInDeps {
  get(): LauncherState;
  set(patch: Partial<PlainFields>): void;
  texts(): Texts;
  toast(text: Said, type: ToastType): void;
  // Reads the profile again later, as at start-up, until the site gives it.
  retryProfile(): void;
}

export interface SignInRun {
  cancel(): void;
  done: Promise<void>;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function signIn(deps: SignInDeps): SignInRun {
  let cancelled = false;
  const body = async () => {
    deps.set({ authError: null, authState: "waiting" });
    try {
      const start = await api.authBegin();
      if (cancelled) return;
      deps.set({ authCode: start.code });
      try {
        await openUrl(start.verify_url);
      } catch {
        // No browser opened: the sign-in goes on, and the player opens the address shown from any browser.
        if (cancelled) return;
        deps.set({ authLink: start.verify_url });
      }
      const limit = Math.min(Number(start.expires_in) || 0, signInLimitSecs);
      const deadline = Date.now() + limit * 1000;
      while (Date.now() < deadline && !cancelled) {
        await wait(signInPollMs);
        if (cancelled) return;
        let status: string;
        try {
          status = (await api.authPoll(start.secret))?.status;
        } catch {
          continue;
        }
        // An approved poll has signed the back end in, so a cancel that comes later cannot undo it: the
        // page takes the profile too, or it would show a player signed out whom the back end signs in.
        if (status === "approved") {
          let me;
          try {
            me = await api.authMe();
          } catch (e) {
            // Signed in without a profile yet: the page says why and signs in once a later read gives it.
            if (!cancelled) deps.set({ authError: said("loginProfileLater", { reason: rejectionSaid(e) }) });
            deps.retryProfile();
            return;
          }
          deps.set(cancelled ? { me: me ?? null } : { me: me ?? null, authState: "idle", authCode: null, authLink: null });
          deps.toast(said("toastWelcome", { name: me?.name ? words(me.name) : said("player") }), "success");
          return;
        }
        if (cancelled) return;
        if (status === "expired") break;
      }
      if (!cancelled) deps.set({ authError: said("loginTimeout") });
    } catch (e) {
      if (!cancelled) deps.set({ authError: rejectionSaid(e) });
    } finally {
      if (!cancelled) deps.set({ authState: "idle", authCode: null, authLink: null });
    }
  };
  return {
    cancel() {
      cancelled = true;
    },
    done: body(),
  };
}

// What a poll may read and do: the state through the mirror, events, the current texts and remote
// configuration, toasts and native notifications, and the news that the service answered.
import type { Texts } from "../../../i18n/texts";
import type { RemoteUiConfig } from "../../../remote/remoteConfig";
import type { LauncherEvent, LauncherState } from "../machine";
import type { ToastType } from "../toasts";
import type { Said } from "../../../i18n/said";

export interface PollContext {
  get(): LauncherState;
  dispatch(e: LauncherEvent): void;
  texts(): Texts;
  remote(): RemoteUiConfig;
  toast(text: Said, type: ToastType): void;
  // Raised at once, so said in the page's language of this moment.
  push(title: Said, body: Said): void;
  // The service answered a poll: a network error shown meanwhile is checked again.
  reachable(): void;
}

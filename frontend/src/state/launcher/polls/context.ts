// What a poll may read and do: the state through the mirror, events, the current texts and remote
// configuration, toasts and native notifications, and the news that the service answered.
import type { Texts } from "../../../i18n/texts";
import type { RemoteUiConfig } from "../../../remote/remoteConfig";
import type { LauncherEvent, LauncherState } from "../machine";
import type { ToastType } from "../toasts";

export interface PollContext {
  get(): LauncherState;
  dispatch(e: LauncherEvent): void;
  texts(): Texts;
  remote(): RemoteUiConfig;
  toast(text: string, type: ToastType): void;
  push(title: string, body: string): void;
  // The service answered a poll: a network error shown meanwhile is checked again.
  reachable(): void;
}

// The page's one state hook for the game client and the signed-in player. The store lives as long as the
// component; its start-up sequence runs once, also when StrictMode mounts the effects twice.
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import type { AppInfo, LauncherConfig, Me, MeOverview, SacState, SelfUpdateInfo, ServerStatus } from "../../bridge/records";
import { useI18n } from "../../i18n/I18nProvider";
import { setFormatLanguage } from "../../i18n/format";
import { useRemoteConfig, type RemoteUiConfig } from "../../remote/remoteConfig";
import { createLauncherStore, type LauncherActions, type LauncherStore } from "./launcherStore";
import type { AuthState, LauncherState } from "./machine";
import { said, saidWithReason, words, type Said } from "../../i18n/said";
import { usePresenceDriver } from "./presence";
import { useFavoriteBossAlerts, type BossAlert } from "./bossAlerts";
import { useSiteNotifications, type SiteNotification } from "./siteNotifications";
import type { Snapshot } from "./snapshot";
import type { Toast } from "./toasts";

export interface Launcher {
  snapshot: Snapshot;
  info: AppInfo | null;
  config: LauncherConfig | null;
  server: ServerStatus | null;
  pingMs: number | null;
  selfUpd: SelfUpdateInfo | null;
  updatingSelf: boolean;
  sac: SacState;
  me: Me | null;
  overview: MeOverview | null;
  savedLogins: string[];
  gameLangs: string[];
  gameClient: string;
  localClient: boolean;
  linkOffer: string[];
  authState: AuthState;
  authCode: string | null;
  authLink: string | null;
  authError: Said | null;
  toasts: Toast[];
  remote: RemoteUiConfig;
  aliveFavorites: number;
  actions: LauncherActions;
}

// The site notification's toast and native notification: the site's words, as they came.
export function siteNotificationTexts(item: SiteNotification): { toast: Said; pushBody: Said } {
  const toast = item.body && item.body !== item.title ? saidWithReason(words(item.title), words(item.body)) : words(item.title);
  return { toast, pushBody: words(item.body || item.title) };
}

export function useLauncher(): Launcher {
  const { lang, t } = useI18n();
  const remote = useRemoteConfig();
  const [store] = useState<LauncherStore>(createLauncherStore);

  // Before the attach below, so that the first polls already speak the page's language.
  useEffect(() => {
    store.setEnv({ lang, t, remote });
  }, [store, lang, t, remote]);

  useEffect(() => {
    store.attach();
    return () => store.detach();
  }, [store]);

  useEffect(() => {
    setFormatLanguage(lang);
  }, [lang]);

  const state: LauncherState = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  const snapshot = store.getSnapshot();

  const onSiteItem = useCallback(
    (item: SiteNotification) => {
      const { toast, pushBody } = siteNotificationTexts(item);
      store.actions.addToast(toast, "info");
      store.push(words(item.title), pushBody);
    },
    [store],
  );
  useSiteNotifications(state.me?.id ?? null, lang, onSiteItem);

  const onBossAlert = useCallback(
    (alert: BossAlert) => {
      if (!remote.notifications.bosses) return;
      const text = said(alert.kind === "alive" ? "toastBossAlive" : "toastBossWindow", { name: words(alert.name) });
      store.actions.addToast(text, "warn");
      store.push(said("brandTitle"), text);
    },
    [store, remote],
  );
  const { aliveFavorites } = useFavoriteBossAlerts(onBossAlert);
  usePresenceDriver(remote, state.overview, state.config?.api_base ?? null);

  return {
    snapshot,
    info: state.info,
    config: state.config,
    server: state.servers?.[0] ?? null,
    pingMs: state.pingMs,
    selfUpd: state.selfUpd,
    updatingSelf: state.updatingSelf,
    sac: state.sac,
    me: state.me,
    overview: state.overview,
    savedLogins: state.savedLogins,
    gameLangs: state.gameLangs,
    gameClient: state.info?.client ?? "110",
    localClient: state.info?.local_client === true,
    linkOffer: state.linkOffer,
    authState: state.authState,
    authCode: state.authCode,
    authLink: state.authLink,
    authError: state.authError,
    toasts: state.toasts,
    remote,
    aliveFavorites,
    actions: store.actions,
  };
}

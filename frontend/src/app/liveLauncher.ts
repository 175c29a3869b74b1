// The launcher state the root component reads. Until the state hook takes over, it reads the
// application info, the configuration and the remote UI configuration, and shows the start-up
// snapshot; every action is a no-op.
import { useEffect, useState } from "react";
import { api } from "../bridge/api";
import type { AppInfo, LauncherConfig, Me, MeOverview, SacState, SelfUpdateInfo } from "../bridge/records";
import { useRemoteConfig, type RemoteUiConfig } from "../remote/remoteConfig";
import { initSnapshot, type Snapshot } from "../state/launcher/snapshot";

export type ToastType = "success" | "warn" | "info";

export interface Toast {
  id: string;
  text: string;
  type: ToastType;
}

export interface LauncherActions {
  addToast: (text: string, type?: ToastType) => void;
  dismissToast: (id: string) => void;
  runCheck: () => Promise<boolean>;
  runUpdate: () => Promise<void>;
  runVerify: () => Promise<void>;
  runRepair: () => Promise<void>;
  runPlay: (account?: string) => Promise<void>;
  runSelfUpdate: (version?: string) => Promise<void>;
  retry: () => Promise<void>;
  togglePause: () => Promise<void>;
  cancel: () => Promise<void>;
  openSac: () => Promise<void>;
  recheckSac: () => Promise<void>;
  pickInstallDir: () => Promise<void>;
  switchClient: (client: string) => Promise<void>;
  setLocalClient: (on: boolean) => Promise<void>;
  saveConfig: (config: LauncherConfig) => Promise<void>;
  setConfig: (config: LauncherConfig) => void;
  checkSelfUpdateNow: () => Promise<SelfUpdateInfo | null>;
  startLogin: () => Promise<void>;
  cancelLogin: () => void;
  logout: () => Promise<void>;
  refreshOverview: () => Promise<void>;
  clearLinkOffer: () => void;
}

export interface LiveLauncher {
  snapshot: Snapshot;
  info: AppInfo | null;
  config: LauncherConfig | null;
  selfUpd: SelfUpdateInfo | null;
  updatingSelf: boolean;
  sac: SacState | string;
  me: Me | null;
  overview: MeOverview | null;
  savedLogins: string[];
  gameLangs: string[];
  gameClient: string;
  localClient: boolean;
  linkOffer: string[];
  authState: "idle" | "waiting";
  authCode: string | null;
  authError: string | null;
  toasts: Toast[];
  remote: RemoteUiConfig;
  aliveFavorites: number;
  actions: LauncherActions;
}

const done = () => Promise.resolve();
const idleActions: LauncherActions = {
  addToast: () => {},
  dismissToast: () => {},
  runCheck: () => Promise.resolve(false),
  runUpdate: done,
  runVerify: done,
  runRepair: done,
  runPlay: done,
  runSelfUpdate: done,
  retry: done,
  togglePause: done,
  cancel: done,
  openSac: done,
  recheckSac: done,
  pickInstallDir: done,
  switchClient: done,
  setLocalClient: done,
  saveConfig: done,
  setConfig: () => {},
  checkSelfUpdateNow: () => Promise.resolve(null),
  startLogin: done,
  cancelLogin: () => {},
  logout: done,
  refreshOverview: done,
  clearLinkOffer: () => {},
};


export function useLiveLauncher(): LiveLauncher {
  const remote = useRemoteConfig();
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [config, setConfig] = useState<LauncherConfig | null>(null);
  useEffect(() => {
    let alive = true;
    api.appInfo().then((v) => alive && setInfo(v), () => {});
    api.getConfig().then((v) => alive && setConfig(v), () => {});
    return () => {
      alive = false;
    };
  }, []);
  return {
    snapshot: initSnapshot,
    info,
    config,
    selfUpd: null,
    updatingSelf: false,
    sac: "off",
    me: null,
    overview: null,
    savedLogins: [],
    gameLangs: ["ru", "en"],
    gameClient: info?.client ?? "110",
    localClient: info?.local_client ?? false,
    linkOffer: [],
    authState: "idle",
    authCode: null,
    authError: null,
    toasts: [],
    remote,
    aliveFavorites: 0,
    actions: idleActions,
  };
}

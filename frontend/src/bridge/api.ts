// The page's one door to the back end. Every method passes its promise on unchanged: retries, limits and
// caches belong to the callers. Argument keys are the ones the back end reads, camelCase ones included.

import { shell, type ShellOpenOptions } from "./shell";
import type {
  VerifyResult,
  AppInfo,
  AttestDone,
  CheckUpdateResult,
  ClientSettings,
  DeviceStatus,
  Diagnostics,
  DiskSpace,
  DownloadProgress,
  EnvProgress,
  EnvStatus,
  GameAccount,
  GameWindows,
  LauncherConfig,
  Me,
  MeOverview,
  PatchNote,
  PlayResult,
  PollData,
  PresenceButton,
  ReportData,
  SacState,
  SelfUpdateInfo,
  ServerStatus,
  SiteResponse,
  StartData,
} from "./records";

// The bounds of the sharpening slider; the back end clamps to the same range.
export const sharpenMin = 0;
export const sharpenMax = 4;

export type QueryValue = string | number | boolean | null | undefined;
export type SiteQuery = Record<string, QueryValue>;

function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return shell().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// Query pairs in the object's key order; undefined and "" are left out, everything else becomes its text.
// No URL encoding here: the back end builds the request.
export function queryPairs(query?: SiteQuery | null): [string, string][] {
  const pairs: [string, string][] = [];
  if (!query) return pairs;
  for (const [name, value] of Object.entries(query)) {
    if (value === undefined || value === "") continue;
    pairs.push([name, String(value)]);
  }
  return pairs;
}

export const api = {
  appInfo: () => call<AppInfo>("app_info"),
  envStatus: () => call<EnvStatus>("env_status"),
  envPrepare: () => call<null>("env_prepare"),
  envReset: () => call<null>("env_reset"),
  setLocalClient: (enabled: boolean) => call<LauncherConfig>("set_local_client", { enabled }),
  setClient: (client: string) => call<LauncherConfig>("set_client", { client }),
  getConfig: () => call<LauncherConfig>("get_config"),
  geoLocale: () => call<"ru" | "en" | "uk" | null>("geo_locale"),
  saveConfig: (config: LauncherConfig) => call<null>("save_config", { config }),
  serverStatus: () => call<ServerStatus[]>("server_status"),
  patchNotes: (lang: string) => call<PatchNote[]>("patch_notes", { lang }),
  meOverview: () => call<MeOverview>("me_overview"),
  checkUpdate: (readonly = false) => call<CheckUpdateResult>("check_update", { readonly }),
  startUpdate: () => call<null>("start_update"),
  repair: () => call<VerifyResult>("repair"),
  verifyFiles: () => call<VerifyResult>("verify_files"),
  // No key at all without a login: the back end then starts without a chosen account.
  play: (account?: string | null) => call<PlayResult>("play", account ? { account } : {}),
  savedAccountsList: () => call<string[]>("saved_accounts_list"),
  savedAccountSave: (login: string, password: string) =>
    call<string>("saved_account_save", { login, password }),
  savedAccountRemove: (login: string) => call<null>("saved_account_remove", { login }),
  gameRunning: () => call<boolean>("game_running"),
  gameWindows: () => call<GameWindows>("game_windows"),
  presenceSet: (appId: string, details: string, stateText: string, start: number, buttons: PresenceButton[]) =>
    call<null>("presence_set", { appId, details, stateText, start, buttons }),
  presenceClear: () => call<null>("presence_clear"),
  pause: () => call<null>("pause_tasks"),
  resume: () => call<null>("resume_tasks"),
  cancel: () => call<null>("cancel_tasks"),
  checkSelfUpdate: () => call<SelfUpdateInfo | null>("check_self_update"),
  applySelfUpdate: () => call<null>("apply_self_update"),
  sacStatus: () => call<SacState>("sac_status"),
  openSacSettings: () => call<null>("open_sac_settings"),
  diagnostics: () => call<Diagnostics>("diagnostics"),
  authBegin: () => call<StartData>("auth_begin"),
  authPoll: (secret: string) => call<PollData>("auth_poll", { secret }),
  authLogout: () => call<null>("auth_logout"),
  authMe: () => call<Me | null>("auth_me"),
  listGameAccounts: () => call<GameAccount[]>("list_game_accounts"),
  createGameAccount: (login: string, password: string) =>
    call<string>("create_game_account", { login, password }),
  claimGameAccount: (login: string, password: string) =>
    call<string>("claim_game_account", { login, password }),
  changeGameAccountPassword: (login: string, password: string) =>
    call<null>("change_game_account_password", { login, password }),
  submitBugReport: (category: string, subcategory: string, title: string, description: string, files: string[]) =>
    call<ReportData>("submit_bug_report", { category, subcategory, title, description, files }),
  getClientSettings: () => call<ClientSettings>("get_client_settings"),
  setPerformanceMode: (enabled: boolean) => call<null>("set_performance_mode", { enabled }),
  setClientLanguage: (lang: string) => call<null>("set_client_language", { lang }),
  gameLanguages: () => call<string[]>("game_languages"),
  deviceStatus: () => call<DeviceStatus>("device_status"),
  deviceAttest: () => call<AttestDone>("device_attest"),
  setReshade: (enabled: boolean) => call<null>("set_reshade", { enabled }),
  setSharpen: (value: number) => call<null>("set_sharpen", { value }),
  pingServer: () => call<number>("ping_server"),
  addDefenderExclusion: () => call<null>("add_defender_exclusion"),
  openScreenshotsFolder: () => call<null>("open_screenshots_folder"),
  resetGameSettings: () => call<null>("reset_game_settings"),
  getDiskSpace: () => call<DiskSpace>("get_disk_space"),
  // send_native_notification has no method: native notifications go through the notification script.
  siteGet: <T = unknown>(path: string, query?: SiteQuery | null) =>
    call<SiteResponse<T>>("site_get", { path, query: queryPairs(query) }),
  siteAuthGet: <T = unknown>(path: string, query?: SiteQuery | null) =>
    call<SiteResponse<T>>("site_auth_get", { path, query: queryPairs(query) }),
  siteAuthPost: <T = unknown>(path: string, body: unknown) =>
    call<SiteResponse<T>>("site_auth_post", { path, body }),
};

export type Api = typeof api;

function subscribe<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  try {
    return shell().listen(event, (payload) => handler(payload as T));
  } catch (e) {
    return Promise.reject(e);
  }
}

export const onUpdateProgress = (handler: (p: DownloadProgress) => void) => subscribe("update:progress", handler);
export const onEnvProgress = (handler: (p: EnvProgress) => void) => subscribe("env:progress", handler);
export const onApiBaseChanged = (handler: (base: string) => void) => subscribe("api-base-changed", handler);

export function openFileDialog(options: ShellOpenOptions): Promise<null | string | string[]> {
  try {
    return shell().dialog.open(Object.freeze({ ...options }));
  } catch (e) {
    return Promise.reject(e);
  }
}

export function openUrl(url: string): Promise<void> {
  try {
    return shell().opener.openUrl(url);
  } catch (e) {
    return Promise.reject(e);
  }
}

// The current window's controls and state (the title bar and the scene's activity tracking).
export const appWindow = {
  minimize: () => guarded(() => shell().window.minimize()),
  close: () => guarded(() => shell().window.close()),
  startDragging: () => guarded(() => shell().window.startDragging()),
  isMinimized: () => guarded(() => shell().window.isMinimized()),
  onResized: (handler: () => void) => guarded(() => shell().window.onResized(handler)),
};

function guarded<T>(run: () => Promise<T>): Promise<T> {
  try {
    return run();
  } catch (e) {
    return Promise.reject(e);
  }
}

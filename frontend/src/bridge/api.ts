// The page's one door to the back end. Every method passes its answer on as it comes, but for the marks of
// a network failure, which become the page's own text; retries, limits and caches belong to the callers.
// Argument keys are the ones the back end reads, camelCase ones included.

import { shell, type ShellOpenOptions } from "./shell";
import type { ArgsOf, CommandName, ResultOf } from "./commands";
import type { DownloadProgress, EnvProgress, LauncherConfig, PresenceButton, SiteResponse } from "./records";
import { markedRejection } from "./failureMarks";

// The bounds of the sharpening slider; the back end clamps to the same range.
export const sharpenMin = 0;
export const sharpenMax = 4;

export type QueryValue = string | number | boolean | null | undefined;
export type SiteQuery = Record<string, QueryValue>;

// A command without arguments takes none here; one with arguments takes exactly its keys.
type CallArgs<C extends CommandName> = keyof ArgsOf<C> extends never ? [] : [args: ArgsOf<C>];

// A failure the back end answers with a mark reaches the caller as a MarkedFailure (see failureMarks).
export function call<C extends CommandName>(cmd: C, ...args: CallArgs<C>): Promise<ResultOf<C>> {
  let answer: Promise<unknown>;
  try {
    answer = shell().invoke(cmd, (args[0] ?? {}) as Record<string, unknown>);
  } catch (e) {
    return Promise.reject(e);
  }
  return answer.then(
    (result) => result as ResultOf<C>,
    (reason: unknown) => Promise.reject(markedRejection(reason)),
  );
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
  appInfo: () => call("app_info"),
  envStatus: () => call("env_status"),
  envPrepare: () => call("env_prepare"),
  envReset: () => call("env_reset"),
  setLocalClient: (enabled: boolean) => call("set_local_client", { enabled }),
  setClient: (client: string) => call("set_client", { client }),
  getConfig: () => call("get_config"),
  geoLocale: () => call("geo_locale"),
  // With `fields`, the back end stores only those fields of `config`, on top of what it holds then.
  saveConfig: (config: LauncherConfig, fields?: (keyof LauncherConfig)[]) => call("save_config", { config, fields }),
  serverStatus: () => call("server_status"),
  patchNotes: (lang: string) => call("patch_notes", { lang }),
  meOverview: () => call("me_overview"),
  checkUpdate: (readonly = false) => call("check_update", { readonly }),
  startUpdate: () => call("start_update"),
  repair: () => call("repair"),
  verifyFiles: () => call("verify_files"),
  // No key at all without a login: the back end then starts without a chosen account.
  play: (account?: string | null) => call("play", account ? { account } : {}),
  savedAccountsList: () => call("saved_accounts_list"),
  savedAccountSave: (login: string, password: string) =>
    call("saved_account_save", { login, password }),
  savedAccountRemove: (login: string) => call("saved_account_remove", { login }),
  gameRunning: () => call("game_running"),
  gameWindows: () => call("game_windows"),
  presenceSet: (appId: string, details: string, stateText: string, start: number, buttons: PresenceButton[]) =>
    call("presence_set", { appId, details, stateText, start, buttons }),
  presenceClear: () => call("presence_clear"),
  pause: () => call("pause_tasks"),
  resume: () => call("resume_tasks"),
  cancel: () => call("cancel_tasks"),
  checkSelfUpdate: () => call("check_self_update"),
  applySelfUpdate: () => call("apply_self_update"),
  sacStatus: () => call("sac_status"),
  openSacSettings: () => call("open_sac_settings"),
  diagnostics: () => call("diagnostics"),
  authBegin: () => call("auth_begin"),
  authPoll: (secret: string) => call("auth_poll", { secret }),
  authLogout: () => call("auth_logout"),
  authMe: () => call("auth_me"),
  listGameAccounts: () => call("list_game_accounts"),
  createGameAccount: (login: string, password: string) =>
    call("create_game_account", { login, password }),
  claimGameAccount: (login: string, password: string) =>
    call("claim_game_account", { login, password }),
  changeGameAccountPassword: (login: string, password: string) =>
    call("change_game_account_password", { login, password }),
  submitBugReport: (category: string, subcategory: string, title: string, description: string, files: string[]) =>
    call("submit_bug_report", { category, subcategory, title, description, files }),
  getClientSettings: () => call("get_client_settings"),
  setPerformanceMode: (enabled: boolean) => call("set_performance_mode", { enabled }),
  setClientLanguage: (lang: string) => call("set_client_language", { lang }),
  gameLanguages: () => call("game_languages"),
  deviceStatus: () => call("device_status"),
  deviceAttest: () => call("device_attest"),
  setReshade: (enabled: boolean) => call("set_reshade", { enabled }),
  setSharpen: (value: number) => call("set_sharpen", { value }),
  pingServer: () => call("ping_server"),
  addDefenderExclusion: () => call("add_defender_exclusion"),
  openScreenshotsFolder: () => call("open_screenshots_folder"),
  resetGameSettings: () => call("reset_game_settings"),
  getDiskSpace: () => call("get_disk_space"),
  // send_native_notification has no method: native notifications go through the notification script.
  siteGet: (path: string, query?: SiteQuery | null) =>
    call("site_get", { path, query: queryPairs(query) }) as Promise<SiteResponse>,
  siteAuthGet: (path: string, query?: SiteQuery | null) =>
    call("site_auth_get", { path, query: queryPairs(query) }) as Promise<SiteResponse>,
  siteAuthPost: (path: string, body: unknown) =>
    call("site_auth_post", { path, body }) as Promise<SiteResponse>,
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

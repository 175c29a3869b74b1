// Every back-end command by name: the arguments it reads (keys as the back end reads them), what it
// answers and how it runs. `call` is typed by this map, so a wrong name or key fails the type check; a test
// holds the map to the contract the back end writes out.

import type {
  AppInfo,
  AttestDone,
  CheckUpdateResult,
  ClientSettings,
  DeviceStatus,
  Diagnostics,
  DiskSpace,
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
  SavedAccount,
  SacState,
  SelfUpdateInfo,
  ServerStatus,
  SiteResponse,
  StartData,
  VerifyResult,
} from "./records";

type NoArgs = Record<never, never>;

// "async": on a task of its own, answered when done; "short": at once on the window's thread, for work
// that never waits on anything outside the launcher.
type Mode = "async" | "short";

interface Command<A, R, M extends Mode = "async"> {
  args: A;
  result: R;
  mode: M;
}

export interface Commands {
  get_config: Command<NoArgs, LauncherConfig>;
  save_config: Command<{ config: LauncherConfig; fields?: string[] | null }, null>;
  set_local_client: Command<{ enabled: boolean }, LauncherConfig>;
  set_client: Command<{ client: string }, LauncherConfig>;
  app_info: Command<NoArgs, AppInfo>;
  saved_accounts_list: Command<NoArgs, SavedAccount[]>;
  saved_account_remove: Command<{ login: string }, null>;
  saved_account_save: Command<{ login: string; password: string }, SavedAccount>;
  auth_me: Command<NoArgs, Me | null>;
  auth_begin: Command<NoArgs, StartData>;
  auth_poll: Command<{ secret: string }, PollData>;
  auth_logout: Command<NoArgs, null>;
  device_status: Command<NoArgs, DeviceStatus>;
  device_attest: Command<NoArgs, AttestDone>;
  check_update: Command<{ readonly?: boolean | null }, CheckUpdateResult>;
  start_update: Command<NoArgs, null>;
  repair: Command<NoArgs, VerifyResult>;
  verify_files: Command<NoArgs, VerifyResult>;
  check_self_update: Command<NoArgs, SelfUpdateInfo | null>;
  apply_self_update: Command<NoArgs, null>;
  get_disk_space: Command<NoArgs, DiskSpace>;
  play: Command<{ account?: string | null }, PlayResult>;
  env_status: Command<NoArgs, EnvStatus>;
  env_prepare: Command<NoArgs, null>;
  env_reset: Command<NoArgs, null>;
  game_running: Command<NoArgs, boolean>;
  game_windows: Command<NoArgs, GameWindows>;
  game_languages: Command<NoArgs, string[]>;
  get_client_settings: Command<NoArgs, ClientSettings>;
  set_client_language: Command<{ lang: string }, null>;
  reset_game_settings: Command<NoArgs, null>;
  set_performance_mode: Command<{ enabled: boolean }, null>;
  set_reshade: Command<{ enabled: boolean }, null>;
  set_sharpen: Command<{ value: number }, null>;
  add_defender_exclusion: Command<NoArgs, null>;
  open_screenshots_folder: Command<NoArgs, null>;
  sac_status: Command<NoArgs, SacState, "short">;
  open_sac_settings: Command<NoArgs, null, "short">;
  geo_locale: Command<NoArgs, "ru" | "en" | "uk" | null>;
  server_status: Command<NoArgs, ServerStatus[]>;
  ping_server: Command<NoArgs, number>;
  site_get: Command<{ path: string; query?: [string, string][] | null }, SiteResponse>;
  site_auth_get: Command<{ path: string; query?: [string, string][] | null }, SiteResponse>;
  site_auth_post: Command<{ path: string; body: unknown }, SiteResponse>;
  patch_notes: Command<{ lang?: string | null }, PatchNote[]>;
  me_overview: Command<NoArgs, MeOverview>;
  diagnostics: Command<NoArgs, Diagnostics>;
  list_game_accounts: Command<NoArgs, GameAccount[]>;
  create_game_account: Command<{ login: string; password: string }, string>;
  claim_game_account: Command<{ login: string; password: string }, string>;
  change_game_account_password: Command<{ login: string; password: string }, null>;
  submit_bug_report: Command<
    { category: string; subcategory: string; title: string; description: string; files: string[] },
    ReportData
  >;
  presence_set: Command<
    { appId: string; details: string; stateText: string; start: number; buttons: PresenceButton[] },
    null,
    "short"
  >;
  presence_clear: Command<NoArgs, null, "short">;
  pause_tasks: Command<NoArgs, null, "short">;
  resume_tasks: Command<NoArgs, null, "short">;
  cancel_tasks: Command<NoArgs, null, "short">;
  // No api method: native notifications go through the notification script.
  send_native_notification: Command<{ title: string; body: string }, null>;
}

export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C]["args"];
export type ResultOf<C extends CommandName> = Commands[C]["result"];

// The JSON forms the back end answers with, as the page reads them. Keys are the wire keys.

export interface ClientSlot {
  install_dir: string;
  manifest_url: string;
  defender_excluded?: boolean;
}

export interface LauncherConfig {
  install_dir: string;
  manifest_url: string;
  api_base: string;
  server_host: string;
  server_port: number;
  concurrency: number;
  performance?: boolean;
  language?: string;
  max_clients?: number;
  defender_excluded?: boolean;
  reshade?: boolean;
  sharpen?: number;
  local_client?: boolean;
  zbt_layer_migrated?: boolean;
  client?: string;
  other_clients?: Record<string, ClientSlot>;
}

export interface AppInfo {
  channel: string;
  local_client: boolean;
  version: string;
  client: string;
  clients: string[];
  platform?: string;
  // Whose desktop services the back end uses: "windows", or "linux" for a Linux desktop's.
  desktop?: string;
}

export interface CheckUpdateResult {
  version: string;
  needs_update: boolean;
  missing: number;
  mismatched: number;
  bytes_to_download: number;
  files_total: number;
}

export interface VerifyResult {
  ok: number;
  missing: number;
  mismatched: number;
  bytes_to_download: number;
  checked: number;
  cancelled: boolean;
  update_available?: boolean;
}

export interface SelfUpdateInfo {
  version: string;
  current: string;
}

// Where a secret of the launcher is kept: "keyring" (the system's password service) or "file" (an owner-only
// file in the launcher's folder, used only when that service refuses it or none answers).
export type SecretPlace = "keyring" | "file" | string;

// A saved game login (saved_account_save, and each entry of saved_accounts_list) and where its password is.
export interface SavedAccount {
  login: string;
  kept: SecretPlace;
}

export interface DiskSpace {
  free_bytes: number;
  total_bytes: number;
}

export interface GameWindows {
  running: number;
  max: number;
}

export interface PlayResult {
  launched: boolean;
  bad: string[];
  unlinked_accounts: string[];
  rejected_saved: string[];
  signed_out?: boolean;
  pass_fallback?: boolean;
  update_available?: boolean;
}

export interface ClientSettings {
  performance: boolean;
  language: string;
  reshade: boolean;
  sharpen: number;
}

export interface DeviceStatus {
  class: "tpm" | "soft" | string;
  platform: string;
  bound: boolean;
  hw_class?: string | null;
  ek_vendor?: string | null;
  // Where the stored session is now; null while there is none; "left" while signed out with the old session
  // still in the keyring, which no start uses.
  session_kept?: SecretPlace | "left" | null;
}

export interface AttestDone {
  hw_class: string;
  ek_vendor?: string | null;
}

export interface StartData {
  code: string;
  secret: string;
  verify_url: string;
  expires_in: number;
}

export interface PollData {
  status: "approved" | "expired" | string;
  token?: string | null;
}

export interface Me {
  id: string;
  name?: string | null;
  email?: string | null;
  image?: string | null;
}

export interface EnvStatus {
  supported: boolean;
  ready: boolean;
  rosetta_needed: boolean;
  rosetta_ok: boolean;
  runtime_ok: boolean;
  prefix_ok: boolean;
  version: string;
  dir: string;
}

export type SacState = "off" | "on" | "evaluation" | "unknown";

export interface DownloadProgress {
  phase: "download" | "verify" | "copy";
  processed: number;
  total: number;
  files_done: number;
  files_total: number;
  speed_bps: number;
  eta_secs: number;
  current: string;
  paused: boolean;
  done: boolean;
}

export interface EnvProgress {
  step: "rosetta" | "download" | "unpack" | "prefix";
  processed: number;
  total: number;
  message: string;
}

export interface GameAccount {
  login: string;
}

export interface ReportData {
  ticket_id: number;
  attached: number;
  rejected: number;
}

export interface SiteResponse<T = unknown> {
  status: number;
  ok: boolean;
  data: T;
  error: string | null;
  code?: string | null;
}

export interface ServerStatus {
  id: string;
  name: string;
  online: boolean;
  players: number;
  offline: number;
  traders: number;
  traders_live: number;
  traders_offline: number;
  max: number;
  started_at: number;
}

export interface PatchNote {
  day: string;
  category: string;
  title: string;
  body: string | null;
}

export interface Character {
  name: string;
  level: number;
  class_name: string;
  online: boolean;
  noble: boolean;
}

export interface AccountOverview {
  login: string;
  characters: Character[];
}

export interface MeOverview {
  name: string | null;
  email: string | null;
  accounts: AccountOverview[];
  open_tickets: number;
}

export interface Diagnostics {
  launcher_version?: string;
  client_version?: string;
  manifest_signature_ok?: boolean | null;
  exe_present?: boolean;
  sac: SacState;
  defender_excluded: boolean;
  install_dir: string;
}

// [label, url]
export type PresenceButton = [string, string];

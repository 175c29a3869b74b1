// The settings view (placeholder until the view is built).
import type { LauncherConfig, SacState, SelfUpdateInfo } from "../../bridge/records";
import { NoteBox, ViewFrame } from "../../layout/blocks";

export type ToastType = "success" | "warn" | "info";

export interface SettingsTabProps {
  platform: string | null;
  config: LauncherConfig;
  presenceAllowed: boolean;
  localClient: boolean;
  zbt: boolean;
  onLocalClient: (enabled: boolean) => void;
  selfUpd: SelfUpdateInfo | null;
  version: string | null;
  channel: string | null;
  onCheckNow: () => Promise<SelfUpdateInfo | null>;
  sac: SacState | string;
  onPickFolder: () => void;
  onChange: (config: LauncherConfig) => void;
  onSelfUpdate: (version?: string) => void;
  onOpenSac: () => void;
  notify: (text: string, type?: ToastType) => void;
  onVerify: () => void;
  hint?: string | null;
}

export function SettingsTab(_props: SettingsTabProps) {
  return (
    <ViewFrame>
      <NoteBox>Settings</NoteBox>
    </ViewFrame>
  );
}

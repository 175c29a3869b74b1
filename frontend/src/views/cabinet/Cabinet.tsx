// The cabinet view and the support part of the cabinet record (placeholders until they are built).
import type { RemoteUiConfig } from "../../remote/remoteConfig";
import { NoteBox, ViewFrame } from "../../layout/blocks";

// The site's cabinet record; its fields are read by the cabinet view.
export type CabinetData = Record<string, unknown>;

export interface CabinetProps {
  apiBase: string | null;
  cfg: RemoteUiConfig;
  loggedIn: boolean;
  onLogin: () => void;
  onAddAccount: () => void;
  onBugReport: () => void;
}

export function Cabinet(_props: CabinetProps) {
  return (
    <ViewFrame>
      <NoteBox>Cabinet</NoteBox>
    </ViewFrame>
  );
}

export interface SupportViewProps {
  data: CabinetData;
  site: string | null;
  onBugReport: () => void;
  reportButton?: boolean;
}

export function SupportView(_props: SupportViewProps) {
  return <NoteBox>SupportView</NoteBox>;
}

// The support view (placeholder until the view is built).
import type { RemoteUiConfig } from "../../remote/remoteConfig";
import { NoteBox, ViewFrame } from "../../layout/blocks";

export interface SupportProps {
  apiBase: string | null;
  loggedIn: boolean;
  cfg: RemoteUiConfig;
  onLogin: () => void;
  onBugReport: () => void;
  onOpenBosses: () => void;
}

export default function Support(_props: SupportProps) {
  return (
    <ViewFrame>
      <NoteBox>Support</NoteBox>
    </ViewFrame>
  );
}

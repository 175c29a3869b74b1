// The community view (placeholder until the view is built).
import type { RemoteUiConfig } from "../../remote/remoteConfig";
import { NoteBox, ViewFrame } from "../../layout/blocks";

export type CommunityPanel = "bosses" | (string & {});

export interface CommunityProps {
  apiBase: string | null;
  loggedIn: boolean;
  cfg: RemoteUiConfig;
  initial?: CommunityPanel | null;
}

export default function Community(_props: CommunityProps) {
  return (
    <ViewFrame>
      <NoteBox>Community</NoteBox>
    </ViewFrame>
  );
}

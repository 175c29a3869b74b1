// The community section: the Discord panel and the boss tracker, as the remote configuration allows.
import { useState } from "react";
import type { RemoteUiConfig } from "../../remote/remoteConfig";
import { TabStrip } from "../../layout/blocks";
import { useI18n } from "../../i18n/I18nProvider";
import { BossTracker } from "./BossTracker";
import { DiscordPanel } from "./DiscordPanel";
import "./community.css";

export type CommunityPanel = "discord" | "bosses";

export interface CommunityProps {
  apiBase: string | null;
  loggedIn: boolean;
  cfg: RemoteUiConfig;
  initial?: CommunityPanel | (string & {}) | null;
}

export function communityPanels(cfg: RemoteUiConfig): CommunityPanel[] {
  const panels: CommunityPanel[] = [];
  if (cfg?.tabs?.discord) panels.push("discord");
  if (cfg?.tabs?.bosses) panels.push("bosses");
  return panels;
}

export default function Community({ apiBase, loggedIn, cfg, initial }: CommunityProps) {
  const { t } = useI18n();
  const panels = communityPanels(cfg);
  const [chosen, setChosen] = useState<CommunityPanel>(() =>
    initial && panels.includes(initial as CommunityPanel) ? (initial as CommunityPanel) : (panels[0] ?? "discord"),
  );
  // A panel switched off remotely gives way to the first one left.
  const shown: CommunityPanel = panels.includes(chosen) ? chosen : (panels[0] ?? "discord");

  return (
    <div className="community">
      {panels.length > 1 && (
        <TabStrip<CommunityPanel>
          value={shown}
          onChange={setChosen}
          options={[
            { id: "discord", label: t.discordTab },
            { id: "bosses", label: t.bossesTab },
          ]}
        />
      )}
      <div className="community-panel">
        {shown === "bosses" ? <BossTracker apiBase={apiBase} /> : <DiscordPanel apiBase={apiBase} loggedIn={loggedIn} cfg={cfg} />}
      </div>
    </div>
  );
}

// The launcher's sections in navigation order, and which of them the remote configuration shows.
import { FileText, House, LifeBuoy, Settings, UserRound, UsersRound, type LucideIcon } from "lucide-react";
import type { TextKey } from "../i18n/texts";
import type { RemoteUiConfig } from "../remote/remoteConfig";

export type SectionId = "home" | "updates" | "community" | "support" | "cabinet" | "settings";

export interface Section {
  id: SectionId;
  label: TextKey;
  hint: TextKey;
  icon: LucideIcon;
}

export const sections: readonly Section[] = [
  { id: "home", label: "navHome", hint: "navHome", icon: House },
  { id: "updates", label: "navUpdates", hint: "hintNews", icon: FileText },
  { id: "community", label: "navCommunity", hint: "hintCommunity", icon: UsersRound },
  { id: "support", label: "navSupport", hint: "hintSupport", icon: LifeBuoy },
  { id: "cabinet", label: "cabinetTab", hint: "hintCabinet", icon: UserRound },
  { id: "settings", label: "settingsTab", hint: "hintSettings", icon: Settings },
];

export type ShownSections = Record<SectionId, boolean>;

export function shownSections(tabs: RemoteUiConfig["tabs"]): ShownSections {
  return {
    home: true,
    updates: tabs.news,
    community: tabs.discord || tabs.bosses,
    support: true,
    cabinet: tabs.cabinet,
    settings: true,
  };
}

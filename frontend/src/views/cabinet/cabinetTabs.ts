// Which cabinet tabs the site allows, and which one shows.
import type { RemoteUiConfig } from "../../remote/remoteConfig";

export const cabinetTabIds = ["accounts", "bonuses", "rankings", "support", "profile"] as const;
export type CabinetTabId = (typeof cabinetTabIds)[number];

export function offeredCabinetTabs(cfg: RemoteUiConfig): CabinetTabId[] {
  return cabinetTabIds.filter((id) => cfg.cabinet[id] === true);
}

// The chosen tab while it is offered, else the first offered one; with none offered the accounts pane shows.
export function shownCabinetTab(chosen: CabinetTabId, offered: readonly CabinetTabId[]): CabinetTabId {
  if (offered.includes(chosen)) return chosen;
  return offered[0] ?? "accounts";
}

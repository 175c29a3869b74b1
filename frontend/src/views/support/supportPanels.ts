// Which panels the support section offers and which one shows.
import type { RemoteUiConfig } from "../../remote/remoteConfig";

export type SupportPanel = "tickets" | "kb";

export function offeredSupportPanels(cfg: RemoteUiConfig): SupportPanel[] {
  const out: SupportPanel[] = [];
  if (cfg.cabinet.support === true) out.push("tickets");
  if (cfg.tabs.kb === true) out.push("kb");
  return out;
}

export function shownSupportPanel(chosen: SupportPanel | null, offered: readonly SupportPanel[]): SupportPanel {
  if (chosen && offered.includes(chosen)) return chosen;
  return offered[0] ?? "tickets";
}

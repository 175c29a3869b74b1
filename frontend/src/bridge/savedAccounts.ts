// The saved game logins as saved_accounts_list gives them, each with where its password is kept. An entry
// without a text login is no saved login; a place the page does not know is said as none.
import type { SavedAccount } from "./records";

export function readSavedAccounts(list: unknown): SavedAccount[] {
  if (!Array.isArray(list)) return [];
  const accounts: SavedAccount[] = [];
  for (const entry of list) {
    if (entry == null || typeof entry !== "object") continue;
    const { login, kept } = entry as Record<string, unknown>;
    if (typeof login !== "string" || login === "") continue;
    accounts.push({ login, kept: kept === "keyring" || kept === "file" ? kept : "" });
  }
  return accounts;
}

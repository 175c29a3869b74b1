// Which login the main button plays with, from the stored choice, the linked accounts and the saved logins.
import { useEffect, useState } from "react";
import type { AccountOverview } from "../bridge/records";
import { onPrefsChange, prefs } from "../prefs/prefs";

const lower = (s: string) => s.toLowerCase();

// Saved logins that are not linked accounts (letter case ignored); the "311" client has none.
export function savedOnlyLogins(saved: readonly string[], accounts: readonly AccountOverview[], client: string): string[] {
  if (client === "311") return [];
  const linked = new Set(accounts.map((a) => lower(a.login)));
  return saved.filter((l) => !linked.has(lower(l)));
}

// The stored choice counts when it is a linked login (any letter case) or exactly a saved-only login.
export function validPlayAccount(
  signedIn: boolean,
  stored: string,
  accounts: readonly AccountOverview[],
  savedOnly: readonly string[],
): string {
  if (!signedIn || !stored) return "";
  if (accounts.some((a) => lower(a.login) === lower(stored))) return stored;
  return savedOnly.includes(stored) ? stored : "";
}

// The stored choice of one user, read again on every preference change; empty without a user.
export function useStoredPlayAccount(userId: string | null): string {
  const read = () => (userId ? prefs.playAccount(userId) : "");
  const [value, setValue] = useState(read);
  useEffect(() => {
    setValue(read());
    return onPrefsChange(() => setValue(read()));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [userId]);
  return value;
}

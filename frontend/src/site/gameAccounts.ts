// Game accounts and their characters as every view reads them, from the cabinet record or the overview.
import type { Character, MeOverview } from "../bridge/records";
import { entries, flag, name, num, obj, text, textOrNull, type Json } from "./siteJson";

// The one rule for game accounts, wherever the page reads them (the cabinet record, the overview the back end
// hands on): an account without its login and a character without its name are skipped, so every view that
// lists accounts or counts characters shows the same ones.
export function readAccounts<C>(list: unknown, character: (c: Json, charName: string) => C): { login: string; characters: C[] }[] {
  return entries(list, (a) => {
    const login = name(a.login);
    if (login === null) return null;
    const characters = entries(a.characters, (c) => {
      const charName = name(c.name);
      return charName === null ? null : character(c, charName);
    });
    return { login, characters };
  });
}

// The cabinet overview the back end hands on, which keeps one account per element the site sent: the page
// reads its accounts by the cabinet's rule, so the account picker and the cabinet agree.
export function readOverview(data: unknown): MeOverview {
  const d = obj(data);
  return {
    name: textOrNull(d.name),
    email: textOrNull(d.email),
    accounts: readAccounts(d.accounts, (c, charName): Character => ({
      name: charName,
      level: num(c.level),
      class_name: text(c.class_name),
      online: flag(c.online),
      noble: flag(c.noble),
    })),
    open_tickets: num(d.open_tickets),
  };
}

// The logins of the game account list the back end hands on, by the same rule.
export function accountLogins(list: unknown): string[] {
  return readAccounts(list, () => null).map((a) => a.login);
}

// The cabinet's write requests through the signed-in site proxy: paths and bodies as the site expects them.
import { api } from "../../bridge/api";

// The name travels as one percent-encoded path segment; the back end's allow-list decides what passes.
export function servicesPath(characterName: string): string {
  return `/api/launcher/characters/${encodeURIComponent(characterName)}/services`;
}

// The login goes in as it is: the allow-list takes only lower-case Latin letters and digits.
export function unstuckPath(login: string): string {
  return `/api/launcher/game-accounts/${login}/unstuck`;
}

export const promoPath = "/api/launcher/cabinet/promocode";

export interface PromoBody {
  code: string;
  targetAccount?: string;
  targetCharName?: string;
}

// Empty targets are left out of the body, so an account-less activation sends only the code.
export function promoBody(code: string, targetAccount: string, targetCharName: string): PromoBody {
  const body: PromoBody = { code: code.trim() };
  if (targetAccount) body.targetAccount = targetAccount;
  if (targetCharName) body.targetCharName = targetCharName;
  return body;
}

export function canActivatePromo(code: string, busy: boolean): boolean {
  return code.trim().length >= 2 && !busy;
}

export const cabinetCalls = {
  saveTitle: (name: string, title: string) =>
    api.siteAuthPost(servicesPath(name), { action: "title", title: title.trim() }),
  unstuck: (login: string, char: string) => api.siteAuthPost(unstuckPath(login), { char }),
  promo: (body: PromoBody) => api.siteAuthPost(promoPath, body),
};

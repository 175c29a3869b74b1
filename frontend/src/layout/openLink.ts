import { openUrl } from "../bridge/api";

// The one way the page opens an address: only http: and https: addresses that parse go to the shell's
// link opener; anything else (javascript:, file:, a broken text) is dropped. A failure of the opener is
// ignored, as the caller has nothing to show for it.
export function safeLinkUrl(raw: string | null | undefined): string | null {
  if (typeof raw !== "string" || raw.trim() === "") return null;
  let parsed: URL;
  try {
    parsed = new URL(raw.trim());
  } catch {
    return null;
  }
  if (parsed.protocol !== "https:" && parsed.protocol !== "http:") return null;
  return parsed.href;
}

export function openLink(raw: string | null | undefined): boolean {
  const url = safeLinkUrl(raw);
  if (!url) return false;
  openUrl(url).catch(() => {});
  return true;
}

// Discord invite links: built from an invite code on the invite host, or the built-in link when the code
// is empty. Both are build settings; the site normally sends the code.

export const discordInviteHost = (import.meta.env.VITE_DISCORD_INVITE_HOST as string | undefined) ?? "https://discord.gg/";
export const fallbackInviteUrl =
  (import.meta.env.VITE_DISCORD_FALLBACK_INVITE as string | undefined) ?? "https://discord.gg/vellmora";

export function discordInviteLink(code: unknown): string {
  const text = typeof code === "string" ? code.trim() : "";
  if (!text) return fallbackInviteUrl;
  return discordInviteHost.replace(/\/+$/, "") + "/" + encodeURIComponent(text);
}

// The invite code is a build setting; the site normally overrides it.
export const defaultInviteCode = (import.meta.env.VITE_DISCORD_INVITE_CODE as string | undefined) ?? "vellmora";

// Invite links are built on this host; a remote code that is not a plain invite code never reaches it.
const inviteHost = "https://discord.gg/";
const inviteCodePattern = /^[A-Za-z0-9-]+$/;

export const fallbackInviteUrl = inviteHost + (inviteCodePattern.test(defaultInviteCode) ? defaultInviteCode : "vellmora");

export function discordInviteUrl(remoteCode: string | null | undefined): string {
  const code = typeof remoteCode === "string" ? remoteCode.trim() : "";
  return code && inviteCodePattern.test(code) ? inviteHost + code : fallbackInviteUrl;
}

// The service's Discord server: member counts, news, events, the join link and, for a signed-in player,
// role synchronisation and a personal invite link.
import { useState } from "react";
import { CalendarDays, Check, Copy, ExternalLink, MessageSquare, Newspaper, RefreshCw, Users } from "lucide-react";
import { api } from "../../bridge/api";
import { useI18n } from "../../i18n/I18nProvider";
import { fillText } from "../../i18n/fillText";
import { formatCount } from "../../i18n/format";
import { GroupHeading, LoadingLine, NoteBox, SiteLinkButton, ViewFrame, ViewHeader, siteUrl } from "../../layout/blocks";
import { openLink, safeLinkUrl } from "../../layout/openLink";
import type { RemoteUiConfig } from "../../remote/remoteConfig";
import { siteResources, useSiteResource } from "../../site/siteCache";
import { useCabinetRecord } from "../../site/cabinetData";
import { useCopied } from "../../lib/useCopied";
import { fallbackInviteUrl } from "../../lib/discordInvite";
import {
  formatDiscordTime,
  isCount,
  readRoleSync,
  roleSyncLine,
  readDiscordData,
  readInvite,
  type PersonalInvite,
  type RoleSync,
} from "./discordTypes";

export interface DiscordPanelProps {
  apiBase: string | null;
  loggedIn: boolean;
  cfg: RemoteUiConfig;
}


export function DiscordPanel({ apiBase, loggedIn, cfg }: DiscordPanelProps) {
  const { t, lang } = useI18n();
  const discord = useSiteResource(siteResources.discord, readDiscordData);
  const data = discord.data;
  const cabinet = useCabinetRecord(loggedIn);
  const invite = useSiteResource(siteResources.discordInvite, readInvite, loggedIn && cfg.discord.invites === true);
  const [joinCopied, copyJoin] = useCopied<"join">();

  // Only an address the link opener takes may stand in for the built-in link, or "Join" would do nothing.
  const inviteLink = safeLinkUrl(data?.inviteUrl) ?? fallbackInviteUrl;
  const linked = cabinet.data?.links.discord;

  let members: string = t.discordCommunity;
  if (data && isCount(data.members)) {
    members = fillText(t.discordMembers, { n: formatCount(data.members, lang) });
    if (isCount(data.online)) members += " · " + fillText(t.discordOnline, { n: formatCount(data.online, lang) });
  }

  return (
    <ViewFrame className="discord-panel">
      <ViewHeader icon={<MessageSquare size={18} />} title={t.discordTab} sub={t.discordSub} />
      <div className="discord-join">
        <div className="discord-join-text">
          <p className="discord-members">
            <Users size={16} aria-hidden="true" />
            <span>{members}</span>
          </p>
          <p className="discord-why">{t.discordWhy}</p>
        </div>
        <button type="button" className="discord-join-btn" onClick={() => openLink(inviteLink)}>
          <span>{t.discordJoin}</span>
          <ExternalLink size={14} aria-hidden="true" />
        </button>
        <button type="button" className="text-btn" title={t.copy} aria-label={t.copy} onClick={() => copyJoin("join", inviteLink)}>
          {joinCopied !== null ? <Check size={16} /> : <Copy size={16} />}
        </button>
      </div>
      <div className="view-body scroll-slim">
        {!data && !discord.failed && <LoadingLine label={t.loading} />}
        {!data && discord.failed && <NoteBox>{t.siteUnavailable}</NoteBox>}
        {data && (
          <div className="discord-grid">
            <section className="discord-block">
              <GroupHeading>
                <Newspaper size={13} aria-hidden="true" /> {t.discordNews}
              </GroupHeading>
              {data.news.length === 0 ? (
                <p className="muted">{t.discordNoNews}</p>
              ) : (
                data.news.map((n) => (
                  <article key={n.key} className="discord-card view-panel">
                    <p className="discord-card-meta">
                      {n.author} · {formatDiscordTime(n.at, lang)}
                    </p>
                    <p className="discord-card-text">{n.text}</p>
                  </article>
                ))
              )}
            </section>
            <section className="discord-block">
              <GroupHeading>
                <CalendarDays size={13} aria-hidden="true" /> {t.discordEvents}
              </GroupHeading>
              {data.events.length === 0 ? (
                <p className="muted">{t.discordNoEvents}</p>
              ) : (
                data.events.map((e) => (
                  <article key={e.key} className="discord-card view-panel">
                    <p className="discord-card-title">{e.name}</p>
                    <p className="discord-card-meta">
                      {formatDiscordTime(e.start, lang)} · {fillText(t.discordInterested, { n: e.interested })}
                    </p>
                    {e.description && <p className="discord-card-desc">{e.description}</p>}
                  </article>
                ))
              )}
            </section>
            {loggedIn && linked === true && (cfg.discord.linkedRoles || cfg.discord.guildTag) && (
              <RolesBlock guildTag={cfg.discord.guildTag === true} />
            )}
            {loggedIn && invite.data && (
              <InviteBlock invite={invite.data} coins={cfg.discord.inviteRewardCoins} />
            )}
            {loggedIn && linked === false && (
              <section className="discord-block discord-wide view-panel discord-link-hint">
                <p>{t.discordLinkHint}</p>
                <SiteLinkButton href={siteUrl(apiBase, "/cabinet/profile")} primary>
                  {t.discordLinkBtn}
                </SiteLinkButton>
              </section>
            )}
          </div>
        )}
      </div>
    </ViewFrame>
  );
}

function RolesBlock({ guildTag }: { guildTag: boolean }) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<RoleSync | null>(null);

  const sync = () => {
    setBusy(true);
    api
      .siteAuthPost("/api/launcher/discord/sync", {})
      .then(
        (res) => {
          if (res && res.ok === true) setResult(readRoleSync(res.data));
        },
        () => {},
      )
      .finally(() => setBusy(false));
  };

  return (
    <section className="discord-block discord-wide view-panel discord-roles">
      <p>{t.discordRolesHint}</p>
      <button type="button" className="text-btn" disabled={busy} onClick={sync}>
        <RefreshCw size={14} className={busy ? "spin" : undefined} aria-hidden="true" />
        <span>{t.discordRolesBtn}</span>
      </button>
      {result && <p className="discord-roles-result">{roleSyncLine(result, guildTag, t)}</p>}
    </section>
  );
}

function InviteBlock({ invite, coins }: { invite: PersonalInvite; coins: number }) {
  const { t } = useI18n();
  const [copied, copy] = useCopied<"invite">();
  const url = invite.url;
  const text = isCount(coins) && coins > 0 ? fillText(t.discordInviteRewardText, { coins }) : t.discordInviteText;
  return (
    <section className="discord-block discord-wide view-panel discord-invite">
      <p className="discord-card-title">{t.discordInviteTitle}</p>
      <p>{text}</p>
      <div className="discord-invite-row">
        <input className="view-field mono" readOnly value={url} aria-label={t.discordInviteTitle} />
        <button type="button" className="text-btn" onClick={() => copy("invite", url)}>
          {copied !== null ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
          <span>{copied !== null ? t.copied : t.copy}</span>
        </button>
      </div>
      <p className="muted">
        {fillText(t.discordInviteStats, {
          invited: invite.invited,
          rewarded: invite.rewarded,
        })}
      </p>
    </section>
  );
}

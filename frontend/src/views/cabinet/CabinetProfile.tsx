// The profile pane: e-mail, group, joining date, linked services and the referral box.
import type { ReactNode } from "react";
import { Check, Copy, Shield, Trophy } from "lucide-react";
import { SiteLinkButton, siteUrl } from "../../layout/blocks";
import { useI18n } from "../../i18n/I18nProvider";
import { fillText } from "../../i18n/fillText";
import type { Texts } from "../../i18n/texts";
import type { CabinetData } from "../../site/cabinetData";
import { useCopied } from "../../lib/useCopied";
import { shortDate } from "./cabinetParts";

function groupText(t: Texts, group: string): string {
  if (group === "VIP") return group;
  if (group === "STREAMER") return t.groupStreamer;
  return t.groupPlayer;
}

export function CabinetProfile({ data, site }: { data: CabinetData; site: string | null }) {
  const { t } = useI18n();
  const [copied, copy] = useCopied<"link">();
  const linked = (on: boolean) => (on ? <span className="cab-ok">{t.linked}</span> : <span className="cab-muted">{t.notLinked}</span>);
  const rows: [string, ReactNode][] = [
    [t.profileEmail, data.user.email ?? "—"],
    [t.profileGroup, groupText(t, data.user.group)],
    [t.profileSince, shortDate(data.user.createdAt)],
    ["Discord", linked(data.links.discord)],
    ["Telegram", linked(data.links.telegram)],
  ];
  return (
    <div className="cab-pane">
      <dl className="cab-profile">
        {rows.map(([label, value]) => (
          <div key={label} className="cab-row">
            <dt className="cab-muted">{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <section className="cab-card">
        <h3 className="cab-card-title">
          <Trophy size={16} aria-hidden="true" />
          <span>{t.referralTitle}</span>
        </h3>
        <p className="cab-muted">{fillText(t.referralStats, { invited: data.referral.invited, earned: data.referral.earned })}</p>
        <div className="cab-svc-row">
          <input className="cab-input mono" readOnly value={data.referral.link} aria-label={t.referralTitle} />
          <button type="button" className="cab-btn" onClick={() => copy("link", data.referral.link)}>
            {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
            <span>{copied ? t.copied : t.copy}</span>
          </button>
        </div>
      </section>
      <div className="cab-toprow">
        <SiteLinkButton href={siteUrl(site, "/cabinet/profile")}>{t.profileLinkAccounts}</SiteLinkButton>
        <SiteLinkButton href={siteUrl(site, "/cabinet/settings")}>
          <Shield size={14} aria-hidden="true" /> {t.profileSecurity}
        </SiteLinkButton>
      </div>
    </div>
  );
}

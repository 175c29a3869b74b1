// The launcher's version, channel and self-update.
import { useState } from "react";
import { Zap } from "lucide-react";
import type { SelfUpdateInfo } from "../../bridge/records";
import { useI18n } from "../../i18n/I18nProvider";
import { fillText } from "../../i18n/fillText";
import { SettingsBlock } from "./settingsParts";

type CheckState = "idle" | "checking" | "latest" | "failed";

export interface LauncherBlockProps {
  version: string | null;
  channel: string | null;
  selfUpd: SelfUpdateInfo | null;
  onCheckNow: () => Promise<SelfUpdateInfo | null>;
  onSelfUpdate: (version?: string) => void;
  // Why the launcher update cannot start now, shown as the disabled button's title.
  busy: string | null;
}

export function LauncherBlock({ version, channel, selfUpd, onCheckNow, onSelfUpdate, busy }: LauncherBlockProps) {
  const { t } = useI18n();
  const [check, setCheck] = useState<CheckState>("idle");
  // The release this view's own check found, in case the launcher's copy has not come back yet.
  const [found, setFound] = useState<SelfUpdateInfo | null>(null);
  const known = selfUpd ?? found;

  const runCheck = () => {
    setCheck("checking");
    onCheckNow().then(
      (release) => {
        setFound(release ?? null);
        setCheck(release ? "idle" : "latest");
      },
      () => setCheck("failed"),
    );
  };

  let status = null;
  if (known) status = <p className="settings-status settings-warn">{fillText(t.settingsUpdateAvailable, { v: known.version })}</p>;
  else if (check === "latest") status = <p className="settings-status settings-ok">{t.settingsUpToDate}</p>;
  else if (check === "failed") status = <p className="settings-status settings-bad">{t.settingsUpdateCheckFailed}</p>;

  return (
    <SettingsBlock icon={<Zap size={16} />} title={t.settingsLauncherTitle} tone={known ? "warn" : undefined}>
      <div className="settings-row">
        <div className="settings-row-text">
          <p className="settings-row-title">
            <span>
              {t.settingsLauncherVersion}: <span className="mono">{version || "—"}</span>
            </span>
            {channel && <span className="settings-tag">{channel === "zbt" ? t.settingsChannelZbt : t.settingsChannelRelease}</span>}
          </p>
          {status}
        </div>
        <div className="settings-row-control">
          {known ? (
            <button
              type="button"
              className="text-btn settings-btn-primary"
              disabled={busy !== null}
              title={busy ?? undefined}
              onClick={() => onSelfUpdate(known.version)}
            >
              {t.settingsUpdateNow}
            </button>
          ) : (
            <button type="button" className="text-btn" disabled={check === "checking"} onClick={runCheck}>
              {check === "checking" ? t.loading : t.settingsCheckUpdates}
            </button>
          )}
        </div>
      </div>
    </SettingsBlock>
  );
}

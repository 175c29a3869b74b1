// Notifications and preferences: native and game notifications with a test, the background animation,
// Discord presence, the download concurrency and the Smart App Control warning.
import { useEffect, useRef, useState } from "react";
import { Bell, ExternalLink, ShieldAlert } from "lucide-react";
import type { LauncherConfig } from "../../bridge/records";
import { useI18n } from "../../i18n/I18nProvider";
import { TabStrip } from "../../layout/blocks";
import { NumberField } from "../../layout/NumberField";
import { onPrefsChange, prefKeys, prefs, type Motion } from "../../prefs/prefs";
import { rejectionSaid, said } from "../../i18n/said";
import { pushDisabledReason, sendPush } from "../../state/launcher/sendPush";
import { useGameNotifyPref } from "../../state/launcher/siteNotifications";
import { SettingsBlock, Switch, ToolRow } from "./settingsParts";
import { clampConcurrency, concurrencyMax, concurrencyMin } from "./settingsRules";
import type { Notify } from "../../state/launcher/toasts";

export const pushTestPauseMs = 1500;

export interface PrefsBlockProps {
  config: LauncherConfig;
  localClient: boolean;
  presenceAllowed: boolean;
  sac: string;
  onChange: (change: Partial<LauncherConfig>) => void | Promise<unknown>;
  onOpenSac: () => void;
  notify: Notify;
}

// A bare text, not JSON, and no change event: only this view and the notification helper read it.
function storePush(on: boolean): void {
  try {
    window.localStorage.setItem(prefKeys.push, on ? "true" : "false");
  } catch {
    // The switch holds for this run only.
  }
}

export function PrefsBlock({ config, localClient, presenceAllowed, sac, onChange, onOpenSac, notify }: PrefsBlockProps) {
  const { t } = useI18n();
  const [push, setPush] = useState(prefs.push);
  const gameNotify = useGameNotifyPref();
  const [motion, setMotion] = useState<Motion>(prefs.motion);
  const [presence, setPresence] = useState(prefs.presence);
  const [testing, setTesting] = useState(false);
  const pauseTimer = useRef<number | undefined>(undefined);

  useEffect(
    () =>
      onPrefsChange(() => {
        setMotion(prefs.motion());
        setPresence(prefs.presence());
      }),
    [],
  );
  useEffect(() => () => window.clearTimeout(pauseTimer.current), []);

  const switchPush = (on: boolean) => {
    storePush(on);
    setPush(on);
    notify(said(on ? "toastPushOn" : "toastPushOff"), "info");
  };
  const switchGameNotify = (on: boolean) => {
    gameNotify.set(on);
    notify(said(on ? "toastGameNotifyOn" : "toastGameNotifyOff"), "info");
  };
  const testPush = () => {
    setTesting(true);
    void sendPush(t.brandTitle, t.pushTestBody).then((r) => {
      if (r.success) notify(said("toastPushTestSent"), "success");
      else notify(said(r.reason === pushDisabledReason ? "toastPushEnableFirst" : "toastPushBlocked"), "warn");
      pauseTimer.current = window.setTimeout(() => setTesting(false), pushTestPauseMs);
    });
  };
  // Every keystroke saves the one field; a failed save is reported, the field keeps the new value.
  const changeConcurrency = (concurrency: number) => {
    const next = { concurrency };
    const warn = (e: unknown) => notify(rejectionSaid(e), "warn");
    try {
      Promise.resolve(onChange(next)).catch(warn);
    } catch (e) {
      warn(e);
    }
  };

  return (
    <SettingsBlock icon={<Bell size={16} />} title={t.settingsNotifyTitle}>
      <div className="settings-columns">
        <div className="settings-column">
          <ToolRow icon={<Bell size={14} />} title={t.settingsPushTitle} desc={t.settingsPushDesc}>
            <Switch checked={push} label={t.settingsPushTitle} onChange={switchPush} />
          </ToolRow>
          <ToolRow title={t.settingsGameNotifyTitle} desc={t.settingsGameNotifyDesc}>
            <Switch checked={gameNotify.on} label={t.settingsGameNotifyTitle} onChange={switchGameNotify} />
          </ToolRow>
          <ToolRow title={t.settingsPushCheckWindows}>
            <button type="button" className="text-btn" disabled={testing} onClick={testPush}>
              {testing ? t.settingsPushSending : t.settingsPushTestBtn}
            </button>
          </ToolRow>
        </div>
        <div className="settings-column">
          <div className="settings-row settings-row-stack">
            <div className="settings-row-text">
              <p className="settings-row-title">{t.motionTitle}</p>
              <p className="settings-row-desc">{t.motionDesc}</p>
            </div>
            <TabStrip<Motion>
              value={motion}
              label={t.motionTitle}
              onChange={(m) => prefs.setMotion(m)}
              options={[
                { id: "full", label: t.motionFull },
                { id: "lite", label: t.motionLite },
                { id: "off", label: t.motionOff },
              ]}
            />
          </div>
          {presenceAllowed && (
            <ToolRow title={t.settingsPresenceTitle} desc={t.settingsPresenceDesc}>
              <Switch checked={presence} label={t.settingsPresenceTitle} onChange={(on) => prefs.setPresence(on)} />
            </ToolRow>
          )}
          {!localClient && (
            <div className="settings-row">
              <label className="settings-row-title" htmlFor="settings-threads">
                {t.settingsThreads} <span className="mono settings-threads-now">{config.concurrency}</span>
              </label>
              <NumberField
                id="settings-threads"
                className="view-field settings-number mono"
                min={concurrencyMin}
                max={concurrencyMax}
                value={config.concurrency}
                read={clampConcurrency}
                onValue={changeConcurrency}
              />
            </div>
          )}
        </div>
      </div>
      {sac !== "off" && (
        <div className="settings-sac settings-warn">
          <ShieldAlert size={16} aria-hidden="true" />
          <div className="settings-row-text">
            <p className="settings-row-title">{t.sacStatusTitle}</p>
            <p className="settings-row-desc">{sac === "on" ? t.sacOn : t.sacEval}</p>
          </div>
          <button type="button" className="text-btn" onClick={onOpenSac}>
            <ExternalLink size={14} aria-hidden="true" />
            <span>{t.settingsSacWindowsSettings}</span>
          </button>
        </div>
      )}
    </SettingsBlock>
  );
}

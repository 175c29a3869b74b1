// The game client: its folder and disk, how sign-in is protected on this PC, and the client's tools.
import { useState } from "react";
import { Camera, CircleCheck, FlaskConical, FolderOpen, HardDrive, RotateCcw, ShieldAlert, ShieldCheck } from "lucide-react";
import { api } from "../../bridge/api";
import type { DeviceStatus, Diagnostics, DiskSpace, LauncherConfig } from "../../bridge/records";
import { useI18n } from "../../i18n/I18nProvider";
import { formatBytes } from "../../i18n/format";
import { rejectionSaid, said, saidWithReason } from "../../i18n/said";
import { EnvSettingsRow } from "./EnvSettingsRow";
import { SettingsBlock, Switch, ToolRow } from "./settingsParts";
import { deviceLines } from "./settingsRules";
import type { Notify } from "../../state/launcher/toasts";

export interface ClientBlockProps {
  config: LauncherConfig;
  mac: boolean;
  // False where the system has no Defender: the row then says so and offers nothing.
  defender: boolean;
  zbt: boolean;
  localClient: boolean;
  disk: DiskSpace | null;
  device: DeviceStatus | null;
  deviceFailed: boolean;
  diagnostics: Diagnostics | null;
  rereadDevice: () => void;
  rereadDiagnostics: () => void;
  onLocalClient: (enabled: boolean) => void;
  onPickFolder: () => void;
  onVerify: () => void;
  canVerify: boolean;
  // Why the folder choice, the verification and the local-client switch cannot act now, shown as the
  // disabled controls' title.
  busy: string | null;
  notify: Notify;
}

export function ClientBlock(p: ClientBlockProps) {
  const { t } = useI18n();
  const { notify } = p;
  const [attesting, setAttesting] = useState(false);
  const lines = deviceLines(p.device, p.deviceFailed, t);
  const warnText = (e: unknown) => notify(rejectionSaid(e), "warn");

  const attest = () => {
    setAttesting(true);
    api
      .deviceAttest()
      .then(
        () => {
          notify(said("deviceAttestDone"), "success");
          p.rereadDevice();
        },
        (e) => notify(saidWithReason(said("deviceAttestFailed"), rejectionSaid(e)), "warn"),
      )
      .finally(() => setAttesting(false));
  };

  const resetOptionIni = () => api.resetGameSettings().then(() => notify(said("resetSuccess"), "success"), warnText);
  const addDefender = () =>
    api.addDefenderExclusion().then(() => {
      p.rereadDiagnostics();
      notify(said("toastDefenderAdded"), "success");
    }, warnText);
  const openScreenshots = () => api.openScreenshotsFolder().then(() => notify(said("toastScreenshotsOpened"), "info"), warnText);

  const disk =
    p.disk && p.disk.total_bytes > 0 ? (
      <span className="settings-disk">
        {t.settingsDiskLabel}: <b>{formatBytes(p.disk.free_bytes)}</b> {t.settingsDiskFreeOf} {formatBytes(p.disk.total_bytes)}
      </span>
    ) : null;

  return (
    <SettingsBlock icon={<HardDrive size={16} />} title={t.settingsClientHeader} right={disk}>
      <div className="settings-folder">
        <label className="settings-label" htmlFor="settings-install-dir">
          {t.settingsClientPathLabel}
        </label>
        <div className="settings-folder-row">
          <input id="settings-install-dir" className="view-field mono" readOnly value={p.config.install_dir ?? ""} />
          <button type="button" className="text-btn" disabled={p.busy !== null} title={p.busy ?? undefined} onClick={p.onPickFolder}>
            <FolderOpen size={14} aria-hidden="true" />
            <span>{t.chooseFolder}</span>
          </button>
        </div>
      </div>

      <div className="settings-device">
        <span className={lines.icon === "tpm" ? "settings-device-icon" : "settings-device-icon settings-warn"} aria-hidden="true">
          {lines.icon === "tpm" ? <ShieldCheck size={18} /> : <ShieldAlert size={18} />}
        </span>
        <div className="settings-row-text">
          <p className="settings-row-title">{t.settingsDeviceTitle}</p>
          <p className="settings-row-desc" data-device-line="1">
            {lines.first}
          </p>
          {lines.second && (
            <p className="settings-row-desc" data-device-line="2">
              {lines.second}
            </p>
          )}
          {lines.third && (
            <p className="settings-row-desc" data-device-line="3">
              {lines.third}
            </p>
          )}
          {lines.session && (
            <p className="settings-row-desc" data-device-line="session">
              {lines.session}
            </p>
          )}
          {lines.canAttest && (
            <div className="settings-attest">
              <button type="button" className="text-btn" disabled={attesting} onClick={attest}>
                {attesting ? t.loading : t.deviceAttestBtn}
              </button>
              <span className="settings-row-desc">{t.deviceAttestHint}</span>
            </div>
          )}
        </div>
      </div>

      {p.zbt && (
        <ToolRow icon={<FlaskConical size={14} />} title={t.zbtLocalClientTitle} desc={t.zbtLocalClientDesc}>
          <Switch checked={p.localClient} label={t.zbtLocalClientTitle} disabled={p.busy !== null} title={p.busy} onChange={p.onLocalClient} />
        </ToolRow>
      )}
      {p.localClient && (
        <p className="settings-note settings-warn">
          <FlaskConical size={14} aria-hidden="true" />
          <span>{t.zbtLocalClientNote}</span>
        </p>
      )}

      <div className="settings-grid">
        {!p.localClient && (
          <ToolRow icon={<ShieldCheck size={14} />} title={t.settingsIntegrityTitle} desc={t.settingsIntegrityDesc}>
            <button
              type="button"
              className="text-btn"
              disabled={p.busy !== null || !p.canVerify}
              title={p.busy ?? undefined}
              onClick={p.onVerify}
            >
              {t.settingsVerifyBtn}
            </button>
          </ToolRow>
        )}
        {!p.localClient && (
          <ToolRow icon={<RotateCcw size={14} />} title={t.settingsOptionIniTitle} desc={t.settingsOptionIniDesc}>
            <button type="button" className="text-btn" onClick={resetOptionIni}>
              {t.resetOptionIniBtn}
            </button>
          </ToolRow>
        )}
        {p.mac ? (
          <EnvSettingsRow notify={notify} />
        ) : (
          <ToolRow icon={<ShieldCheck size={14} />} title={t.settingsDefenderTitle} desc={t.settingsDefenderDesc}>
            {!p.defender ? null : p.diagnostics?.defender_excluded ? (
              <span className="settings-ok settings-done">
                <CircleCheck size={14} aria-hidden="true" />
                {t.settingsDefenderAdded}
              </span>
            ) : (
              <button type="button" className="text-btn" onClick={addDefender}>
                {t.settingsDefenderAddBtn}
              </button>
            )}
          </ToolRow>
        )}
        <ToolRow icon={<Camera size={14} />} title={t.settingsScreenshotsTitle} desc={t.settingsScreenshotsDesc}>
          <button type="button" className="text-btn" onClick={openScreenshots}>
            {t.settingsScreenshotsBtn}
          </button>
        </ToolRow>
      </div>
    </SettingsBlock>
  );
}

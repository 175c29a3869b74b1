// The client's graphics: performance mode, ReShade and its sharpness. One change runs at a time.
import { useState, type KeyboardEvent } from "react";
import { Gauge, Sparkles } from "lucide-react";
import { api, sharpenMax, sharpenMin } from "../../bridge/api";
import type { ClientSettings } from "../../bridge/records";
import { useI18n } from "../../i18n/I18nProvider";
import { rejectionSaid, said, type Said } from "../../i18n/said";
import { SettingsBlock, Switch, ToolRow } from "./settingsParts";
import type { Notify } from "../../state/launcher/toasts";

export interface GraphicsBlockProps {
  settings: ClientSettings | null;
  reread: () => Promise<void>;
  notify: Notify;
}

// Keys with which a focused slider changes its value.
const sliderKeys = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End"]);

export function GraphicsBlock({ settings, reread, notify }: GraphicsBlockProps) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [pending, setPending] = useState<number | null>(null);

  // Sets busy, sends one change, reads the client settings again; busy clears whatever happened. A change
  // the back end could not apply is told with its reason, and the switches show the files as they are.
  const change = (send: () => Promise<unknown>, toast: Said | null) => {
    if (busy) return;
    setBusy(true);
    send()
      .then(
        () => reread().then(() => toast && notify(toast, "info")),
        (e) => {
          notify(rejectionSaid(e), "warn");
          return reread();
        },
      )
      .finally(() => setBusy(false));
  };

  const sendSharpen = () => {
    if (pending === null) return;
    const value = pending;
    change(() => api.setSharpen(value), null);
  };
  const onSliderKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (sliderKeys.has(e.key)) sendSharpen();
  };

  const loaded = settings !== null;
  const sharpen = pending ?? settings?.sharpen ?? 0;

  return (
    <SettingsBlock icon={<Sparkles size={16} />} title={t.settingsGraphicsOptTitle}>
      <div className="settings-grid">
        <ToolRow icon={<Gauge size={14} />} title={t.settingsPerfTitle} desc={t.settingsPerfDesc}>
          <Switch
            checked={settings?.performance === true}
            disabled={!loaded || busy}
            label={t.settingsPerfTitle}
            onChange={(on) => change(() => api.setPerformanceMode(on), said("toastPerfUpdated"))}
          />
        </ToolRow>
        <ToolRow icon={<Sparkles size={14} />} title={t.settingsReshadeTitle} desc={t.settingsReshadeDesc}>
          <Switch
            checked={settings?.reshade === true}
            disabled={!loaded || busy}
            label={t.settingsReshadeTitle}
            onChange={(on) => change(() => api.setReshade(on), said("toastReshadeUpdated"))}
          />
        </ToolRow>
      </div>
      {settings?.reshade === true && (
        <div className="settings-sharpen">
          <label className="settings-label" htmlFor="settings-sharpen">
            {t.settingsSharpenAmount}
          </label>
          <input
            id="settings-sharpen"
            type="range"
            min={sharpenMin}
            max={sharpenMax}
            step={0.1}
            value={sharpen}
            disabled={busy}
            onChange={(e) => setPending(Number(e.target.value))}
            onPointerUp={sendSharpen}
            onKeyUp={onSliderKey}
          />
          <span className="settings-sharpen-value mono">{sharpen.toFixed(1)}</span>
        </div>
      )}
    </SettingsBlock>
  );
}

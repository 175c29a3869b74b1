// The game environment row (macOS): its status, and the prepare and reset buttons.
import { useEffect, useRef, useState } from "react";
import { SquareTerminal } from "lucide-react";
import { api } from "../../bridge/api";
import type { EnvStatus } from "../../bridge/records";
import { useI18n } from "../../i18n/I18nProvider";
import { rejectionSaid, said } from "../../i18n/said";
import { envChangedEvent } from "../../lib/envChanged";
import { ToolRow } from "./settingsParts";
import type { Notify } from "../../state/launcher/toasts";

export const envStatusPeriodMs = 5000;

export function EnvSettingsRow({ notify }: { notify: Notify }) {
  const { t } = useI18n();
  const [status, setStatus] = useState<EnvStatus | null>(null);
  const [resetting, setResetting] = useState(false);
  const alive = useRef(true);

  const reread = () => {
    api.envStatus().then(
      (s) => {
        if (alive.current && s && typeof s === "object") setStatus(s);
      },
      () => {},
    );
  };

  useEffect(() => {
    alive.current = true;
    reread();
    const timer = window.setInterval(reread, envStatusPeriodMs);
    window.addEventListener(envChangedEvent, reread);
    return () => {
      alive.current = false;
      window.clearInterval(timer);
      window.removeEventListener(envChangedEvent, reread);
    };
  }, []);

  if (!status || status.supported !== true) return null;

  const prepare = () => window.dispatchEvent(new Event(envChangedEvent));
  const reset = () => {
    setResetting(true);
    api
      .envReset()
      .then(
        () => {
          notify(said("toastEnvReset"), "info");
          prepare();
        },
        (e) => notify(rejectionSaid(e), "warn"),
      )
      .finally(() => {
        if (alive.current) setResetting(false);
        reread();
      });
  };

  return (
    <ToolRow
      icon={<SquareTerminal size={14} />}
      title={
        <>
          {t.settingsEnvTitle}{" "}
          <span className={status.ready ? "settings-tag settings-ok" : "settings-tag settings-warn"}>
            {status.ready ? t.settingsEnvReady : t.settingsEnvNotReady}
          </span>
        </>
      }
      desc={
        <>
          {t.settingsEnvDesc}
          <span className="settings-env-line mono">
            Wine {status.version} · {status.dir}
          </span>
        </>
      }
    >
      {!status.ready && (
        <button type="button" className="text-btn" onClick={prepare}>
          {t.settingsEnvPrepareBtn}
        </button>
      )}
      <button type="button" className="text-btn" disabled={resetting} onClick={reset}>
        {t.settingsEnvResetBtn}
      </button>
    </ToolRow>
  );
}

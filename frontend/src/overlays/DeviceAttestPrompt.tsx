// Verifies the PC's TPM key once per signed-in user and page load, without asking; shown only when that
// verification failed, with "later" and a retry.
import { useCallback, useEffect, useRef, useState } from "react";
import { LoaderCircle, ShieldCheck } from "lucide-react";
import { api } from "../bridge/api";
import { useI18n } from "../i18n/I18nProvider";
import { rejectionSaid, said, sayIn, type Said } from "../i18n/said";
import { ModalLayer } from "../layout/ModalLayer";
import type { ToastType } from "../state/launcher/toasts";
import "./overlays.css";

export interface DeviceAttestPromptProps {
  userId: string | null;
  onNotify: (text: Said, kind: ToastType) => void;
}

export function DeviceAttestPrompt({ userId, onNotify }: DeviceAttestPromptProps) {
  const { t } = useI18n();
  const [error, setError] = useState<Said | null>(null);
  const [busy, setBusy] = useState(false);
  const lastHandled = useRef<string | null>(null);
  const notify = useRef(onNotify);
  notify.current = onNotify;

  const attest = useCallback(async () => {
    setBusy(true);
    try {
      await api.deviceAttest();
      setError(null);
      notify.current(said("deviceAttestDone"), "success");
    } catch (e) {
      setError(rejectionSaid(e));
    } finally {
      setBusy(false);
    }
  }, []);

  useEffect(() => {
    if (!userId || userId === lastHandled.current) return;
    lastHandled.current = userId;
    api.deviceStatus().then(
      (s) => {
        if (s && s.bound === true && s.class === "tpm" && !s.hw_class) void attest();
      },
      () => {},
    );
  }, [userId, attest]);

  if (error == null || !userId) return null;
  // "Later", by its button or by Escape; not while a verification runs.
  const later = () => {
    if (!busy) setError(null);
  };
  return (
    <ModalLayer cardClassName="overlay-card attest-card" labelledBy="attest-title" onEscape={later}>
        <div className="attest-head">
          <ShieldCheck size={22} aria-hidden="true" />
          <h2 id="attest-title">{t.deviceAttestTitle}</h2>
        </div>
        <p>{t.deviceAttestWhy}</p>
        <div className="attest-error">
          {t.deviceAttestFailed}: {sayIn(t, error)}
        </div>
        <div className="attest-buttons">
          <button type="button" className="overlay-btn" disabled={busy} onClick={later}>
            {t.deviceAttestLater}
          </button>
          <button type="button" className="overlay-btn primary" disabled={busy} onClick={() => void attest()}>
            {busy && <LoaderCircle size={14} className="overlay-spin" aria-hidden="true" />}
            {t.deviceAttestBtn}
          </button>
        </div>
    </ModalLayer>
  );
}

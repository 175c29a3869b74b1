// Prepares the environment that runs the Windows game client on a macOS host and shows its steps. Off
// (and drawn as nothing) wherever the back end does not report the platform "macos".
import { useCallback, useEffect, useRef, useState } from "react";
import { CircleCheck, LoaderCircle, SquareTerminal, TriangleAlert } from "lucide-react";
import { api, onEnvProgress } from "../bridge/api";
import type { EnvProgress, EnvStatus } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import { formatBytes } from "../i18n/format";
import { rejectionSaid, sayIn, type Said } from "../i18n/said";
import type { Texts } from "../i18n/texts";
import { ModalLayer } from "../layout/ModalLayer";
import { envChangedEvent } from "../lib/envChanged";
import "./overlays.css";

export const envDoneMs = 2_500;

export function envStepText(t: Texts, step: string | undefined): string {
  switch (step) {
    case "rosetta":
      return t.envStepRosetta;
    case "download":
      return t.envStepDownload;
    case "unpack":
      return t.envStepUnpack;
    case "prefix":
      return t.envStepPrefix;
    default:
      return t.loading;
  }
}

// The bar's fill in percent, or null for the pulsing bar: only the download step knows its size.
export function envBarPercent(p: EnvProgress | null): number | null {
  if (!p || p.step !== "download" || !(p.total > 0)) return null;
  return Math.max(0, Math.min(100, (p.processed / p.total) * 100));
}

export function EnvOverlay({ enabled }: { enabled: boolean }) {
  const { t } = useI18n();
  const [status, setStatus] = useState<EnvStatus | null>(null);
  const [progress, setProgress] = useState<EnvProgress | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [error, setError] = useState<Said | null>(null);
  const [done, setDone] = useState(false);
  const guard = useRef(false);
  const live = useRef(false);

  const readStatus = useCallback(async (): Promise<EnvStatus | null> => {
    try {
      const s = await api.envStatus();
      if (live.current) setStatus(s ?? null);
      return s ?? null;
    } catch {
      if (live.current) setStatus(null);
      return null;
    }
  }, []);

  const prepare = useCallback(async () => {
    if (guard.current) return;
    guard.current = true;
    setPreparing(true);
    setError(null);
    setDone(false);
    // The last run's step and bar would otherwise stand until the first event of this one.
    setProgress(null);
    try {
      await api.envPrepare();
      if (live.current) setDone(true);
    } catch (e) {
      if (live.current) setError(rejectionSaid(e) || "?");
    } finally {
      guard.current = false;
      if (live.current) setPreparing(false);
      await readStatus();
    }
  }, [readStatus]);

  const checkAndPrepare = useCallback(async () => {
    const s = await readStatus();
    if (live.current && s && s.supported && !s.ready) await prepare();
  }, [readStatus, prepare]);

  useEffect(() => {
    if (!enabled) return;
    live.current = true;
    void checkAndPrepare();
    let off: (() => void) | null = null;
    let ended = false;
    onEnvProgress((p) => setProgress(p)).then(
      (unlisten) => (ended ? unlisten() : (off = unlisten)),
      () => {},
    );
    const onChanged = () => void checkAndPrepare();
    window.addEventListener(envChangedEvent, onChanged);
    return () => {
      live.current = false;
      ended = true;
      off?.();
      window.removeEventListener(envChangedEvent, onChanged);
    };
  }, [enabled, checkAndPrepare]);

  useEffect(() => {
    if (!done) return;
    const timer = setTimeout(() => setDone(false), envDoneMs);
    return () => clearTimeout(timer);
  }, [done]);

  if (!enabled || !status || !status.supported) return null;
  if (status.ready && !preparing && !done && error == null) return null;

  const pct = envBarPercent(progress);
  const head =
    error != null
      ? { icon: <TriangleAlert size={22} />, text: t.envFailed, tone: "warn" }
      : done
        ? { icon: <CircleCheck size={22} />, text: t.envDone, tone: "ok" }
        : { icon: <SquareTerminal size={22} />, text: t.envTitle, tone: "accent" };

  return (
    // No Escape: the environment must be ready before the game can run.
    <ModalLayer cardClassName="overlay-card env-card" labelledBy="env-title">
        <div className={`env-head tone-${head.tone}`}>
          <span aria-hidden="true">{head.icon}</span>
          <h2 id="env-title">{head.text}</h2>
        </div>
        {!done && <p>{t.envWhy}</p>}
        {preparing && (
          <>
            <div className="env-step">
              <LoaderCircle size={14} className="overlay-spin" aria-hidden="true" />
              <span data-testid="env-step">{envStepText(t, progress?.step)}</span>
              {pct != null && progress && (
                <span className="env-sizes">
                  {formatBytes(progress.processed)} / {formatBytes(progress.total)}
                </span>
              )}
            </div>
            <div className="env-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct ?? undefined}>
              <div
                className={pct == null ? "env-bar-fill indeterminate" : "env-bar-fill"}
                style={pct == null ? undefined : { width: `${pct}%` }}
              />
            </div>
          </>
        )}
        {error != null && <div className="env-error">{sayIn(t, error)}</div>}
        {error != null && !preparing && (
          <button type="button" className="overlay-btn env-retry" onClick={() => void prepare()}>
            {t.retry}
          </button>
        )}
    </ModalLayer>
  );
}

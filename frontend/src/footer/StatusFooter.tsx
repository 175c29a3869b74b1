// The always-visible control strip: the client's state with its small buttons, the account picker
// and the main button.
import type { ReactNode } from "react";
import { Pause, Play, RefreshCw, Square } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { ClientStatus } from "./ClientStatus";
import { PlayButton } from "./PlayButton";
import type { ActionId, StatusView } from "./statusView";

export interface StatusFooterProps {
  view: StatusView;
  account: ReactNode;
  onAction: (id: ActionId) => void;
  onVerify: () => void;
  onPause: () => void;
  onCancel: () => void;
}

export function StatusFooter({ view, account, onAction, onVerify, onPause, onCancel }: StatusFooterProps) {
  const { t } = useI18n();
  return (
    <footer className="status-footer bar-surface">
      <div className="status-zone">
        <ClientStatus view={view} />
        <div className="status-actions">
          {view.canPause ? (
            <>
              <button type="button" className="text-btn" onClick={onPause}>
                {view.paused ? <Play size={14} aria-hidden="true" /> : <Pause size={14} aria-hidden="true" />}
                <span>{view.paused ? t.resume : t.pause}</span>
              </button>
              <button type="button" className="text-btn" onClick={onCancel}>
                <Square size={13} aria-hidden="true" />
                <span>{t.cancel}</span>
              </button>
            </>
          ) : (
            <button type="button" className="text-btn" disabled={!view.canVerify} title={t.hintVerify} onClick={onVerify}>
              <RefreshCw size={14} aria-hidden="true" />
              <span>{t.verifyFilesBtn}</span>
            </button>
          )}
        </div>
      </div>
      <div className="launch-zone">
        {account}
        <PlayButton view={view} onAction={onAction} />
      </div>
    </footer>
  );
}

// The bug report dialog: a category, a subject, a description and up to six files chosen in the shell's
// file dialog, sent as one ticket through the back end.
import { useEffect, useState } from "react";
import { Bug, CircleCheck, Paperclip, Trash2 } from "lucide-react";
import { api, openFileDialog } from "../../bridge/api";
import { useI18n } from "../../i18n/I18nProvider";
import { accountLogins } from "../../site/gameAccounts";
import { rejectionSaid, sayIn, type Said } from "../../i18n/said";
import { DialogFrame } from "../cabinet/cabinetParts";
import {
  addChosenFiles,
  bugCategories,
  canSend,
  descriptionMax,
  fileName,
  firstSubcategory,
  maxReportFiles,
  reportFileFilters,
  subjectMax,
} from "./bugReportForm";
import "../cabinet/cabinet.css";
import "./bugReport.css";

export interface BugReportProps {
  onClose: () => void;
}

// Paths the shell's dialog returned during this page's life: only these are ever sent, whatever else may
// have found its way into the list.
const chosenThisPage = new Set<string>();

export function BugReport({ onClose }: BugReportProps) {
  const { t, lang } = useI18n();
  const categories = bugCategories(lang);
  const [category, setCategory] = useState("CLIENT");
  const [subcategory, setSubcategory] = useState("client_bug");
  const [subject, setSubject] = useState("");
  const [description, setDescription] = useState("");
  const [files, setFiles] = useState<string[]>([]);
  const [noAccount, setNoAccount] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<Said | null>(null);
  const [ticket, setTicket] = useState<number | null>(null);

  useEffect(() => {
    let open = true;
    api.listGameAccounts().then(
      (list) => {
        // Counted by the one account rule, so the report and the account dialog agree that there are none.
        if (open && Array.isArray(list) && accountLogins(list).length === 0) setNoAccount(true);
      },
      () => {},
    );
    return () => {
      open = false;
    };
  }, []);

  const subs = categories.find((c) => c.id === category)?.subs ?? [];

  const addFiles = async () => {
    let chosen: null | string | string[] = null;
    try {
      chosen = await openFileDialog({ multiple: true, filters: reportFileFilters(t) });
    } catch (e) {
      setError(rejectionSaid(e));
      return;
    }
    for (const p of Array.isArray(chosen) ? chosen : chosen ? [chosen] : []) chosenThisPage.add(p);
    setFiles((listed) => addChosenFiles(listed, chosen));
  };

  const send = async () => {
    setSending(true);
    setError(null);
    try {
      const paths = files.filter((p) => chosenThisPage.has(p));
      const r = await api.submitBugReport(category, subcategory, subject.trim(), description.trim(), paths);
      setTicket(r.ticket_id);
    } catch (e) {
      setError(rejectionSaid(e));
    } finally {
      setSending(false);
    }
  };

  const ready = canSend({ subject, description, sending, noAccount });

  return (
    <DialogFrame
      title={
        <>
          <Bug size={18} aria-hidden="true" />
          <span>{t.bugReportTitle}</span>
        </>
      }
      titleId="bug-title"
      className="bug-dialog"
      onClose={onClose}
    >
      {ticket !== null ? (
        <div className="bug-done">
          <CircleCheck size={44} className="cab-ok" aria-hidden="true" />
          <p className="bug-done-title">
            {t.bugReportSuccessTitle} <span className="mono">#{ticket}</span>.
          </p>
          <p className="cab-muted">{t.bugReportSuccessText}</p>
          <button type="button" className="cab-btn cab-btn-primary" onClick={onClose}>
            {t.bugReportDoneBtn}
          </button>
        </div>
      ) : (
        <form
          className="bug-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (ready) void send();
          }}
        >
          {noAccount && (
            <p className="bug-warn" role="alert">
              {t.bugReportNoAccWarn}
            </p>
          )}
          <div className="bug-row">
            <label className="bug-field">
              <span>{t.bugReportCategory}</span>
              <select
                className="cab-select"
                value={category}
                onChange={(e) => {
                  setCategory(e.target.value);
                  setSubcategory(firstSubcategory(e.target.value));
                }}
              >
                {categories.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.label}
                  </option>
                ))}
              </select>
            </label>
            <label className="bug-field">
              <span>{t.bugReportSubcategory}</span>
              <select className="cab-select" value={subcategory} onChange={(e) => setSubcategory(e.target.value)}>
                {subs.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.label}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <label className="bug-field">
            <span>{t.bugReportSubject}</span>
            <input
              className="cab-input"
              maxLength={subjectMax}
              placeholder={t.bugReportSubjectPlaceholder}
              value={subject}
              onChange={(e) => setSubject(e.target.value.slice(0, subjectMax))}
            />
          </label>
          <label className="bug-field">
            <span>{t.bugReportDesc}</span>
            <textarea
              className="cab-input"
              rows={5}
              maxLength={descriptionMax}
              placeholder={t.bugReportDescPlaceholder}
              value={description}
              onChange={(e) => setDescription(e.target.value.slice(0, descriptionMax))}
            />
          </label>
          <div className="bug-files">
            <div className="cab-toprow">
              <span className="bug-files-head">
                {t.bugReportFiles} · {t.upTo} {maxReportFiles}
              </span>
              <button type="button" className="cab-btn cab-btn-small" disabled={files.length >= maxReportFiles} onClick={() => void addFiles()}>
                <Paperclip size={14} aria-hidden="true" />
                <span>{t.bugReportAddFile}</span>
              </button>
            </div>
            {files.length > 0 && (
              <ul className="cab-list bug-file-list">
                {files.map((p, i) => (
                  <li key={`${p}#${i}`} className="cab-row bug-file">
                    <Paperclip size={13} aria-hidden="true" />
                    <span className="mono bug-file-name" title={p}>
                      {fileName(p)}
                    </span>
                    <button
                      type="button"
                      className="ga-chip-remove"
                      aria-label={`× ${fileName(p)}`}
                      onClick={() => setFiles((listed) => listed.filter((_, j) => j !== i))}
                    >
                      <Trash2 size={14} aria-hidden="true" />
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
          {error && (
            <p className="action-msg action-msg-bad bug-error" role="alert">
              {sayIn(t, error)}
            </p>
          )}
          <div className="cab-toprow bug-actions">
            <button type="button" className="cab-btn" onClick={onClose}>
              {t.cancel}
            </button>
            <button type="submit" className="cab-btn cab-btn-primary" disabled={!ready}>
              {sending ? t.bugReportSubmitting : t.bugReportSubmitBtn}
            </button>
          </div>
        </form>
      )}
    </DialogFrame>
  );
}

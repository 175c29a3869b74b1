// The bug report dialog (placeholder until the dialog is built).
import { NoteBox } from "../../layout/blocks";

export interface BugReportProps {
  onClose: () => void;
}

export function BugReport({ onClose }: BugReportProps) {
  return (
    <div className="dialog-backdrop" role="dialog" aria-modal="true">
      <div className="glass dialog-box">
        <NoteBox>BugReport</NoteBox>
        <button type="button" onClick={onClose}>
          ×
        </button>
      </div>
    </div>
  );
}

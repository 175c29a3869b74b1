// The game account dialog (placeholder until the dialog is built).
import { NoteBox } from "../../layout/blocks";

export interface GameAccountModalProps {
  onClose: () => void;
  offerLogins?: string[];
}

export function GameAccountModal({ onClose }: GameAccountModalProps) {
  return (
    <div className="dialog-backdrop" role="dialog" aria-modal="true">
      <div className="glass dialog-box">
        <NoteBox>GameAccount</NoteBox>
        <button type="button" onClick={onClose}>
          ×
        </button>
      </div>
    </div>
  );
}

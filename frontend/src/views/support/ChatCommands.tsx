// The game server's chat commands, each copied to the clipboard with a click.
import { Check, Copy } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import type { TextKey } from "../../i18n/texts";
import { useCopied } from "../../lib/useCopied";

export const chatCommands: { command: string; key: TextKey }[] = [
  { command: ".a 800", key: "cmdFarm" },
  { command: ".acp", key: "cmdAcp" },
  { command: ".stats", key: "cmdStats" },
  { command: ".class 1", key: "cmdClass" },
  { command: ".offshop", key: "cmdOffshop" },
  { command: ".discord", key: "cmdDiscord" },
];

export function ChatCommands() {
  const { t } = useI18n();
  const [copied, copy] = useCopied<number>();
  return (
    <div className="kb-sheet">
      <h3 className="kb-sheet-title">{t.kbCommandsTitle}</h3>
      <p className="cab-muted">{t.kbCommandsHint}</p>
      {chatCommands.map((c, i) => (
        <button key={c.command} type="button" className="kb-row kb-command" onClick={() => copy(i, c.command)}>
          <span className="kb-row-name">
            <b className="mono">{c.command}</b>
            <span className="cab-muted">{t[c.key]}</span>
          </span>
          {copied === i ? <Check size={15} className="cab-ok" aria-label={t.copied} /> : <Copy size={15} className="cab-muted" aria-hidden="true" />}
        </button>
      ))}
    </div>
  );
}

// The floating panel that picks the demo's canned state, account set, network, language and motion.
import { X } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { languages } from "../i18n/languages";
import { prefs, type Motion } from "../prefs/prefs";
import { useMotionMode } from "../scene/useMotionMode";
import { demoAccountSets, demoStates, type DemoAccountSetName, type DemoState } from "./demoStates";

export interface DemoPanelProps {
  state: DemoState;
  accounts: DemoAccountSetName;
  onState: (state: DemoState) => void;
  onAccounts: (name: DemoAccountSetName) => void;
  offline: boolean;
  onOffline: (on: boolean) => void;
  onClose: () => void;
}

const motions: readonly Motion[] = ["full", "lite", "off"];

function Choices<T extends string>({ heading, items, current, onPick }: { heading?: string; items: readonly T[]; current: T; onPick: (v: T) => void }) {
  return (
    <>
      {heading && <h3 className="demo-heading">{heading}</h3>}
      <div className="demo-choices">
        {items.map((v) => (
          <button key={v} type="button" className="demo-btn" aria-pressed={v === current} onClick={() => onPick(v)}>
            {v}
          </button>
        ))}
      </div>
    </>
  );
}

export function DemoPanel({ state, accounts, onState, onAccounts, offline, onOffline, onClose }: DemoPanelProps) {
  const { lang, setLang } = useI18n();
  const motion = useMotionMode();
  return (
    <aside className="demo-panel glass" aria-label="Demo states" data-modal-free>
      <header className="demo-head">
        <span className="demo-title">DEMO · launcher states</span>
        <button type="button" className="demo-close" aria-label="close" onClick={onClose}>
          <X size={14} aria-hidden="true" />
        </button>
      </header>
      <div className="demo-body scroll-slim">
        <Choices items={demoStates} current={state} onPick={onState} />
        <Choices heading="accounts" items={demoAccountSets} current={accounts} onPick={onAccounts} />
        <Choices
          heading="network"
          items={["online", "offline"] as const}
          current={offline ? "offline" : "online"}
          onPick={(v) => onOffline(v === "offline")}
        />
        <Choices heading="language" items={languages} current={lang} onPick={setLang} />
        <Choices heading="motion" items={motions} current={motion} onPick={(m) => prefs.setMotion(m)} />
      </div>
    </aside>
  );
}

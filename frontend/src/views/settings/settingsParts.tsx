// The pieces every settings block is made of: a titled block, a tool row and a switch.
import type { ReactNode } from "react";

export function SettingsBlock({ icon, title, right, tone, children }: {
  icon: ReactNode;
  title: ReactNode;
  right?: ReactNode;
  tone?: "warn";
  children: ReactNode;
}) {
  return (
    <section className={tone ? `settings-block view-panel settings-block-${tone}` : "settings-block view-panel"}>
      <header className="settings-block-head">
        <span className="settings-block-icon" aria-hidden="true">
          {icon}
        </span>
        <h3 className="settings-block-title">{title}</h3>
        {right != null && <div className="settings-block-right">{right}</div>}
      </header>
      {children}
    </section>
  );
}

export function ToolRow({ icon, title, desc, children }: { icon?: ReactNode; title: ReactNode; desc?: ReactNode; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <p className="settings-row-title">
          {icon != null && (
            <span className="settings-row-icon" aria-hidden="true">
              {icon}
            </span>
          )}
          <span>{title}</span>
        </p>
        {desc != null && <p className="settings-row-desc">{desc}</p>}
      </div>
      {children != null && <div className="settings-row-control">{children}</div>}
    </div>
  );
}

// A checkbox drawn as a switch; the row's title is its accessible name.
export function Switch({ checked, disabled, title, label, onChange }: {
  checked: boolean;
  disabled?: boolean;
  // Why the switch is held, when it is.
  title?: string | null;
  label: string;
  onChange: (next: boolean) => void;
}) {
  return (
    <label className="settings-switch" title={title ?? undefined}>
      <input type="checkbox" checked={checked} disabled={disabled} aria-label={label} onChange={(e) => onChange(e.target.checked)} />
      <span className="settings-switch-track" aria-hidden="true" />
    </label>
  );
}

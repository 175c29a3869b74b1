// The small building blocks every view is made of.
import type { ReactNode } from "react";
import { ExternalLink, LoaderCircle } from "lucide-react";
import { openLink } from "./openLink";

export function ViewFrame({ children, className }: { children: ReactNode; className?: string }) {
  return <section className={className ? `view-frame ${className}` : "view-frame"}>{children}</section>;
}

export interface ViewHeaderProps {
  icon: ReactNode;
  title: ReactNode;
  sub?: ReactNode;
  right?: ReactNode;
}

export function ViewHeader({ icon, title, sub, right }: ViewHeaderProps) {
  return (
    <header className="view-header">
      <span className="view-header-icon" aria-hidden="true">
        {icon}
      </span>
      <div className="view-header-text">
        <h2 className="view-header-title">{title}</h2>
        {sub != null && sub !== "" && <p className="view-header-sub">{sub}</p>}
      </div>
      {right != null && <div className="view-header-right">{right}</div>}
    </header>
  );
}

export interface TabOption<T extends string = string> {
  id: T;
  label: ReactNode;
  count?: number;
}

export interface TabStripProps<T extends string = string> {
  value: T;
  options: readonly TabOption<T>[];
  onChange: (id: T) => void;
  label?: string;
}

export function TabStrip<T extends string = string>({ value, options, onChange, label }: TabStripProps<T>) {
  return (
    <div className="tab-strip" role="tablist" aria-label={label}>
      {options.map((o) => (
        <button
          key={o.id}
          type="button"
          role="tab"
          className="tab-strip-tab"
          aria-selected={o.id === value}
          onClick={() => onChange(o.id)}
        >
          <span>{o.label}</span>
          {o.count != null && <span className="tab-strip-count">{o.count}</span>}
        </button>
      ))}
    </div>
  );
}

export type GroupTone = "good" | "warn" | "muted";

export function GroupHeading({ children, tone }: { children: ReactNode; tone?: GroupTone }) {
  return <h3 className={`group-heading group-heading-${tone === "good" || tone === "warn" ? tone : "muted"}`}>{children}</h3>;
}

export function NoteBox({ children }: { children: ReactNode }) {
  return <div className="note-box">{children}</div>;
}

export function LoadingLine({ label }: { label: ReactNode }) {
  return (
    <div className="loading-line" role="status">
      <LoaderCircle className="spin" size={16} aria-hidden="true" />
      <span>{label}</span>
    </div>
  );
}

export interface SiteLinkButtonProps {
  href: string | null | undefined;
  children: ReactNode;
  primary?: boolean;
}

export function SiteLinkButton({ href, children, primary }: SiteLinkButtonProps) {
  return (
    <button
      type="button"
      className={primary ? "site-link-btn site-link-btn-primary" : "site-link-btn"}
      disabled={!href}
      onClick={() => openLink(href)}
    >
      <span>{children}</span>
      <ExternalLink size={14} aria-hidden="true" />
    </button>
  );
}

// The site's address for a path: none without a base; trailing slashes of the base are dropped.
export function siteUrl(base: string | null | undefined, path: string): string | null {
  if (!base) return null;
  return base.replace(/\/+$/, "") + path;
}

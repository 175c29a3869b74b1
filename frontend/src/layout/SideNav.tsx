// The section list at the left, with the settings item pinned at its foot.
import { useI18n } from "../i18n/I18nProvider";
import { sections, type Section, type SectionId, type ShownSections } from "./sections";

export interface SideNavProps {
  section: SectionId;
  onSelect: (id: SectionId) => void;
  show: ShownSections;
  aliveFavorites: number;
}

export function SideNav({ section, onSelect, show, aliveFavorites }: SideNavProps) {
  const { t } = useI18n();
  const item = (s: Section) => (
    <NavItem
      key={s.id}
      section={s}
      label={t[s.label]}
      hint={t[s.hint]}
      current={s.id === section}
      badge={s.id === "community" ? aliveFavorites : 0}
      onSelect={onSelect}
    />
  );
  const settings = sections[sections.length - 1];
  return (
    <nav className="side-nav" aria-label={t.navMenu}>
      <div className="side-nav-list scroll-slim">{sections.slice(0, 5).filter((s) => show[s.id]).map(item)}</div>
      <div className="side-nav-foot">{item(settings)}</div>
    </nav>
  );
}

interface NavItemProps {
  section: Section;
  label: string;
  hint: string;
  current: boolean;
  badge: number;
  onSelect: (id: SectionId) => void;
}

function NavItem({ section, label, hint, current, badge, onSelect }: NavItemProps) {
  const Icon = section.icon;
  return (
    <button
      type="button"
      className="nav-item"
      data-section={section.id}
      aria-current={current ? "page" : undefined}
      title={hint}
      onClick={() => onSelect(section.id)}
    >
      <Icon className="nav-item-icon" size={21} aria-hidden="true" />
      <span className="nav-item-label">{label}</span>
      {badge > 0 && <span className="nav-item-badge">{badge}</span>}
    </button>
  );
}

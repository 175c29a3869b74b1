// Holds a lazily loaded view: while its module fails to load, a note with a retry stands in its place.
import { Component, type ReactNode } from "react";
import { RefreshCw } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import type { Lang } from "../i18n/languages";
import { NoteBox } from "./blocks";

// The texts of this note belong to the page frame, not to a view's dictionary.
const failedText: Record<Lang, string> = {
  ru: "Раздел не загрузился.",
  en: "This section did not load.",
  uk: "Розділ не завантажився.",
};

interface Props {
  onRetry: () => void;
  children: ReactNode;
}

export class LazyBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  private retry = () => {
    this.props.onRetry();
    this.setState({ failed: false });
  };

  render() {
    return this.state.failed ? <ViewLoadFailed onRetry={this.retry} /> : this.props.children;
  }
}

function ViewLoadFailed({ onRetry }: { onRetry: () => void }) {
  const { t, lang } = useI18n();
  return (
    <div className="view-load-failed" role="alert">
      <NoteBox>
        <p>{failedText[lang]}</p>
        <button type="button" className="text-btn" onClick={onRetry}>
          <RefreshCw size={14} aria-hidden="true" />
          <span>{t.retry}</span>
        </button>
      </NoteBox>
    </div>
  );
}

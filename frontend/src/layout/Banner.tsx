// The one-line notice above the view: the site's banner, or the outdated-launcher warning.
import { TriangleAlert } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { bannerText, isVersionBelow, type RemoteUiConfig } from "../remote/remoteConfig";
import { openLink } from "./openLink";

export interface BannerProps {
  remote: RemoteUiConfig;
  appVersion: string | null;
}

export function Banner({ remote, appVersion }: BannerProps) {
  const { t, lang } = useI18n();
  const text = remote.banner.enabled ? bannerText(remote, lang) : "";
  const outdated = remote.minVersion !== "" && appVersion != null && isVersionBelow(appVersion, remote.minVersion);
  if (!text && !outdated) return null;
  const warn = outdated || remote.banner.level === "warn";
  const url = remote.banner.url;
  return (
    <button
      type="button"
      className={warn ? "banner banner-warn" : "banner"}
      style={{ cursor: url ? "pointer" : "default" }}
      onClick={() => url && openLink(url)}
    >
      <TriangleAlert size={15} aria-hidden="true" />
      <span className="banner-text">{outdated ? t.launcherOutdated : text}</span>
    </button>
  );
}

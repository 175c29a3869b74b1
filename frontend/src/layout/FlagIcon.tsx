// The flag drawings of the title bar's language buttons (24 x 16 units, rounded corners).
import { useId } from "react";
import type { Lang } from "../i18n/languages";

function Bands({ colors }: { colors: string[] }) {
  const h = 16 / colors.length;
  return (
    <>
      {colors.map((c, i) => (
        <rect key={c} x="0" y={i * h} width="24" height={h} fill={c} />
      ))}
    </>
  );
}

function UnionFlag() {
  return (
    <>
      <rect width="24" height="16" fill="#1f3c8f" />
      <path d="M0 0L24 16M24 0L0 16" stroke="#ffffff" strokeWidth="3.2" />
      <path d="M0 0L24 16M24 0L0 16" stroke="#d32030" strokeWidth="1.2" />
      <path d="M12 0V16M0 8H24" stroke="#ffffff" strokeWidth="5" />
      <path d="M12 0V16M0 8H24" stroke="#d32030" strokeWidth="2.8" />
    </>
  );
}

export function FlagIcon({ lang }: { lang: Lang }) {
  const clip = useId();
  return (
    <svg className="flag-icon" viewBox="0 0 24 16" width="21" height="14" aria-hidden="true">
      <defs>
        <clipPath id={clip}>
          <rect width="24" height="16" rx="2" ry="2" />
        </clipPath>
      </defs>
      <g clipPath={`url(#${clip})`}>
        {lang === "ru" && <Bands colors={["#f4f4f4", "#1c57c9", "#d52b1e"]} />}
        {lang === "en" && <UnionFlag />}
        {lang === "uk" && <Bands colors={["#1f6ad8", "#ffd21f"]} />}
      </g>
    </svg>
  );
}

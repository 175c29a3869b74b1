// Readers for site JSON that the page shows: a missing or mistyped field becomes an empty value instead of
// breaking the view.
export type Json = Record<string, unknown>;

export function obj(v: unknown): Json {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Json) : {};
}

export function list(v: unknown): Json[] {
  return Array.isArray(v) ? v.map(obj) : [];
}

// The entries of a list that are records; anything else in it is skipped rather than drawn empty.
export function records(v: unknown): Json[] {
  return Array.isArray(v) ? v.filter((x) => obj(x) === x) : [];
}

// A list row's React key: the site's id when it is a text or a number, else the row's place.
export function rowKey(v: unknown, index: number): string {
  return typeof v === "string" || typeof v === "number" ? String(v) : `#${index}`;
}

export function text(v: unknown): string {
  return typeof v === "string" ? v : "";
}

export function textOrNull(v: unknown): string | null {
  return typeof v === "string" ? v : null;
}

export function num(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

export function numOrNull(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

export function flag(v: unknown): boolean {
  return v === true;
}

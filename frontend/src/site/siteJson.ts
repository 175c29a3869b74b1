// The one reader for site JSON the page shows: every field is read by its type, so a missing or mistyped
// field becomes an empty value instead of breaking the view, and every list follows one rule (`entries`).
export type Json = Record<string, unknown>;

export function obj(v: unknown): Json {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Json) : {};
}

function isRecord(v: unknown): v is Json {
  return obj(v) === v;
}

// The one rule for a bad list entry: an entry that is no record, or that its reader turns down (null,
// because a field that names the entry is missing or mistyped), is skipped, never drawn as an empty row.
// A list whose rows the view keys by the site's id passes `idOf`: a row whose id repeats one already kept
// is skipped the same way, so the first stands and no two rows share a key.
export function entries<T>(v: unknown, read: (entry: Json, index: number) => T | null, idOf?: (row: T) => string | number): T[] {
  if (!Array.isArray(v)) return [];
  const out: T[] = [];
  const kept = new Set<string>();
  v.forEach((x, i) => {
    if (!isRecord(x)) return;
    const row = read(x, i);
    if (row === null) return;
    if (idOf) {
      const id = String(idOf(row));
      if (kept.has(id)) return;
      kept.add(id);
    }
    out.push(row);
  });
  return out;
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

// A text that names an entry (a login, a title): a non-empty text, else none and the entry is skipped.
export function name(v: unknown): string | null {
  return typeof v === "string" && v !== "" ? v : null;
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

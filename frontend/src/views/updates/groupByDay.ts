import type { PatchNote } from "../../bridge/records";

export interface DayGroup {
  day: string;
  notes: PatchNote[];
}

// Days in the order each first occurs; a day seen again later joins its first group. No sorting.
export function groupByDay(notes: readonly PatchNote[]): DayGroup[] {
  const groups = new Map<string, DayGroup>();
  for (const n of notes) {
    let g = groups.get(n.day);
    if (!g) groups.set(n.day, (g = { day: n.day, notes: [] }));
    g.notes.push(n);
  }
  return [...groups.values()];
}

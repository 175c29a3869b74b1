// The letter a shortcut is matched by. A Latin layout gives its own letter (so a moved key still works
// where the player sees it); under another layout (Cyrillic, Greek) the key names a letter of that
// alphabet, and the physical key's Latin letter is taken instead, as browsers do for their own shortcuts.
export function shortcutKey(e: Pick<KeyboardEvent, "key" | "code">): string {
  const key = (e.key || "").toLowerCase();
  if (/^[a-z]$/.test(key)) return key;
  const physical = /^Key([A-Z])$/.exec(e.code || "");
  return physical ? physical[1].toLowerCase() : key;
}

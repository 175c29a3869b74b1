// Whether a key press is Tab, with or without Shift. WebKitGTK names Shift+Tab, which the desktop sends as
// its own key (ISO_Left_Tab), "Unidentified"; the physical key it reports is still Tab.
export function isTabKey(e: Pick<KeyboardEvent, "key" | "code">): boolean {
  return e.key === "Tab" || (e.key === "Unidentified" && e.code === "Tab");
}

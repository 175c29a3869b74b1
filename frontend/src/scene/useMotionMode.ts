import { useEffect, useState } from "react";
import { onPrefsChange, prefs, type Motion } from "../prefs/prefs";

// The motion preference, kept current on every preference change and mirrored on the root element
// (data-motion, and data-calm "true" when nothing may move) for the stylesheet.
export function useMotionMode(): Motion {
  const [mode, setMode] = useState<Motion>(() => prefs.motion());
  useEffect(() => onPrefsChange(() => setMode(prefs.motion())), []);
  useEffect(() => {
    const root = document.documentElement;
    root.dataset.motion = mode;
    root.dataset.calm = mode === "off" ? "true" : "false";
  }, [mode]);
  return mode;
}

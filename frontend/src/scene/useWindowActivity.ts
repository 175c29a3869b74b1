import { useEffect, useState } from "react";
import { appWindow } from "../bridge/api";
import { isInsideShell } from "../bridge/shell";

// Whether the scene may run: the page is visible and focused, the window is not minimized and nothing
// asks for a pause. Mirrored on the root element as data-ambient "run" or "paused".
export function useWindowActivity(pauseRequest: boolean): boolean {
  const [visible, setVisible] = useState(() => !document.hidden);
  const [focused, setFocused] = useState(() => document.hasFocus());
  const [minimized, setMinimized] = useState(false);

  useEffect(() => {
    let alive = true;
    const onVisibility = () => {
      setVisible(!document.hidden);
      setFocused(document.hasFocus());
    };
    // A press or key counts as focus: clicking back into the window resumes before a focus event arrives.
    const gainFocus = () => setFocused(true);
    const loseFocus = () => setFocused(false);
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("focus", gainFocus);
    window.addEventListener("pointerdown", gainFocus, true);
    window.addEventListener("keydown", gainFocus, true);
    window.addEventListener("blur", loseFocus);

    let stopResize: (() => void) | null = null;
    if (isInsideShell()) {
      const ask = () => {
        appWindow.isMinimized().then(
          (m) => alive && setMinimized(m === true),
          () => {},
        );
      };
      ask();
      appWindow.onResized(ask).then(
        (stop) => {
          if (alive) stopResize = stop;
          else stop();
        },
        () => {},
      );
    }
    return () => {
      alive = false;
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("focus", gainFocus);
      window.removeEventListener("pointerdown", gainFocus, true);
      window.removeEventListener("keydown", gainFocus, true);
      window.removeEventListener("blur", loseFocus);
      stopResize?.();
    };
  }, []);

  const active = visible && focused && !minimized && !pauseRequest;
  useEffect(() => {
    document.documentElement.dataset.ambient = active ? "run" : "paused";
  }, [active]);
  return active;
}

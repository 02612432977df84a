import { useEffect } from "react";
import { useNavStore, type ViewId } from "../stores/nav";

const SHORTCUTS: Record<string, ViewId> = {
  n: "tracking",
  b: "planner",
  d: "dashboard",
  i: "import",
  ",": "settings",
  "1": "dashboard",
  "2": "planner",
  "3": "tracking",
  "4": "import",
  "5": "finances",
  "6": "settlement",
};

const TYPING_TARGETS = new Set(["INPUT", "TEXTAREA", "SELECT"]);

/** Ctrl (or Cmd) with a letter or digit opens a view; keys typed into fields are left alone. */
export function shortcutFor(event: KeyboardEvent): ViewId | null {
  const target = event.target as Element | null;
  if (target && TYPING_TARGETS.has(target.tagName)) return null;
  if (!event.ctrlKey && !event.metaKey) return null;
  const key = event.key.toLowerCase();
  return Object.hasOwn(SHORTCUTS, key) ? SHORTCUTS[key]! : null;
}

export function useKeyboardShortcuts(): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const view = shortcutFor(event);
      if (!view) return;
      event.preventDefault();
      useNavStore.getState().setActiveView(view);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}

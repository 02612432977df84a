import { useLayoutEffect } from "react";
import { runWrite } from "../lib/failures";
import { applyTheme } from "../lib/theme";
import { useSettingsStore } from "./settings";

/**
 * Keeps the root element's theme in step with the setting ("light" until the settings arrive). It is applied
 * before the browser paints what was rendered with it, so that no frame shows the page in the other theme.
 */
export function useTheme(): void {
  const theme = useSettingsStore((s) => s.values.theme ?? "light");
  useLayoutEffect(() => applyTheme(theme), [theme]);
}

/** The theme button's action: writes the other theme and applies it at once, without waiting for the write. */
export function useThemeToggle(): () => void {
  const theme = useSettingsStore((s) => s.values.theme ?? "light");
  const set = useSettingsStore((s) => s.set);
  return () => {
    const next = theme === "dark" ? "light" : "dark";
    void runWrite(() => set("theme", next));
    applyTheme(next);
  };
}

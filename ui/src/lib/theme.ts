import { useLayoutEffect } from "react";
import { useSettingsStore } from "../stores/settings";
import { runWrite } from "./failures";

export function applyTheme(theme: string): void {
  if (theme === "dark") document.documentElement.setAttribute("data-theme", "dark");
  else document.documentElement.removeAttribute("data-theme");
}

/**
 * Keeps the root element's theme in step with the setting ("light" until the settings arrive). It is applied
 * before the browser paints what was rendered with it, so that no frame shows the page in the other theme.
 */
export function useTheme(): void {
  const theme = useSettingsStore((s) => s.values.theme ?? "light");
  useLayoutEffect(() => applyTheme(theme), [theme]);
}

/** Lets a later change of theme fade in; called once the first screen has painted in the stored theme. */
export function allowThemeFade(): void {
  document.documentElement.setAttribute("data-theme-fade", "");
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

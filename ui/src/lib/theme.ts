export function applyTheme(theme: string): void {
  if (theme === "dark") document.documentElement.setAttribute("data-theme", "dark");
  else document.documentElement.removeAttribute("data-theme");
}

/** Lets a later change of theme fade in; called once the first screen has painted in the stored theme. */
export function allowThemeFade(): void {
  document.documentElement.setAttribute("data-theme-fade", "");
}

import { settingsRead } from "./app/settingsFirst";
import "@fontsource-variable/geist";
import "@fontsource-variable/geist-mono";
import "@fontsource/instrument-serif/400.css";
import "@fontsource/instrument-serif/400-italic.css";
import "./index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { afterFirstPaint } from "./app/afterFirstPaint";
import { prefetchViews } from "./app/views";
import { bakeGrain } from "./lib/grain";
import { allowThemeFade } from "./lib/theme";

// How long the first screen waits for the settings at most. A start-up that keeps the backend busy for longer (a
// large snapshot before a migration, a scheduled vault refresh) must not leave the window empty meanwhile.
const SETTINGS_WAIT_MS = 500;

// The first screen is drawn in the stored theme and language rather than in the defaults and again a moment later:
// the page asks for the settings before anything else (app/settingsFirst.ts), and draws once they are there. When
// they cannot be read (that is shown) or take longer than the wait, it draws in the defaults, and the settings
// apply when they come.
const waited = new Promise<void>((resolve) => setTimeout(resolve, SETTINGS_WAIT_MS));
void Promise.race([settingsRead, waited]).then(() =>
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);

// What the first screen does not need waits until it has painted: the grain's bitmap, the other screens' code,
// the fade of a change of theme.
afterFirstPaint(() => {
  allowThemeFade();
  void bakeGrain();
  void prefetchViews();
});

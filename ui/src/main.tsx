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

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// What the first screen does not need waits until it has painted: the grain's bitmap, the other screens' code.
afterFirstPaint(() => {
  void bakeGrain();
  void prefetchViews();
});

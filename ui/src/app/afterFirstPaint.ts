/** What `afterFirstPaint` needs of the page's window; the page's own window in the application. */
export interface PaintWindow {
  document: { readyState: DocumentReadyState };
  performance: { getEntriesByType(type: string): { name: string }[] };
  addEventListener(type: "load", listener: () => void, options: { once: true }): void;
  setTimeout(task: () => void, delay: number): unknown;
  PerformanceObserver?: {
    new (callback: (list: { getEntries(): { name: string }[] }, observer: { disconnect(): void }) => void): {
      observe(options: { type: string; buffered: boolean }): void;
    };
    readonly supportedEntryTypes?: readonly string[];
  };
}

const FIRST_CONTENTFUL_PAINT = "first-contentful-paint";

/**
 * Runs `task` once, after the page has painted its first content, as a task of its own so that it never delays
 * that paint. Work that the first screen does not need (fetching the scripts of the other screens) waits for it.
 * Where the browser does not report paints, the page's load event stands in for the paint.
 */
export function afterFirstPaint(task: () => void, win: PaintWindow = window): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    win.setTimeout(task, 0);
  };
  const Observer = win.PerformanceObserver;
  if (Observer?.supportedEntryTypes?.includes("paint")) {
    if (win.performance.getEntriesByType("paint").some((entry) => entry.name === FIRST_CONTENTFUL_PAINT)) {
      run();
      return;
    }
    new Observer((list, observer) => {
      if (!list.getEntries().some((entry) => entry.name === FIRST_CONTENTFUL_PAINT)) return;
      observer.disconnect();
      run();
    }).observe({ type: "paint", buffered: true });
    return;
  }
  if (win.document.readyState === "complete") run();
  else win.addEventListener("load", run, { once: true });
}

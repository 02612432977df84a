import { describe, expect, it } from "vitest";
import { afterFirstPaint, type PaintWindow } from "./afterFirstPaint";

type Entry = { name: string };

/** A window whose paints, load event and timers the test drives by hand. */
function fakeWindow({ paints, recorded = [], readyState = "loading" }: { paints: boolean; recorded?: Entry[]; readyState?: DocumentReadyState }) {
  const timers: (() => void)[] = [];
  const loads: (() => void)[] = [];
  const observers: { callback: (list: { getEntries(): Entry[] }, observer: { disconnect(): void }) => void; connected: boolean }[] = [];
  class Observer {
    static readonly supportedEntryTypes = paints ? ["paint", "resource"] : ["resource"];
    private readonly slot;
    constructor(callback: (list: { getEntries(): Entry[] }, observer: { disconnect(): void }) => void) {
      this.slot = { callback, connected: false };
      observers.push(this.slot);
    }
    observe(options: { type: string; buffered: boolean }) {
      expect(options).toEqual({ type: "paint", buffered: true });
      this.slot.connected = true;
    }
  }
  const win: PaintWindow = {
    document: { readyState },
    performance: { getEntriesByType: (type) => (type === "paint" ? recorded : []) },
    addEventListener: (_type, listener) => void loads.push(listener),
    setTimeout: (task) => void timers.push(task),
    PerformanceObserver: Observer,
  };
  return {
    win,
    paint(...entries: Entry[]) {
      for (const slot of observers) {
        if (!slot.connected) continue;
        slot.callback({ getEntries: () => entries }, { disconnect: () => (slot.connected = false) });
      }
    },
    load: () => loads.splice(0).forEach((listener) => listener()),
    runTimers: () => timers.splice(0).forEach((task) => task()),
    pendingTimers: () => timers.length,
  };
}

describe("afterFirstPaint", () => {
  it("runs the task in a task of its own once the first contentful paint is reported, and only once", () => {
    const page = fakeWindow({ paints: true });
    let runs = 0;
    afterFirstPaint(() => (runs += 1), page.win);
    page.load();
    page.paint({ name: "first-paint" });
    page.runTimers();
    expect(runs).toBe(0);

    page.paint({ name: "first-paint" }, { name: "first-contentful-paint" });
    expect(runs).toBe(0);
    page.runTimers();
    expect(runs).toBe(1);

    page.paint({ name: "first-contentful-paint" });
    page.runTimers();
    expect(runs).toBe(1);
  });

  it("runs the task at once (in its own task) when the page has already painted", () => {
    const page = fakeWindow({ paints: true, recorded: [{ name: "first-paint" }, { name: "first-contentful-paint" }] });
    let runs = 0;
    afterFirstPaint(() => (runs += 1), page.win);
    expect(runs).toBe(0);
    page.runTimers();
    expect(runs).toBe(1);
  });

  it("waits for the load event where the browser reports no paints", () => {
    const page = fakeWindow({ paints: false });
    let runs = 0;
    afterFirstPaint(() => (runs += 1), page.win);
    page.paint({ name: "first-contentful-paint" });
    page.runTimers();
    expect(runs).toBe(0);
    page.load();
    page.runTimers();
    expect(runs).toBe(1);
  });

  it("runs the task at once (in its own task) where paints are not reported and the page has loaded", () => {
    const page = fakeWindow({ paints: false, readyState: "complete" });
    let runs = 0;
    afterFirstPaint(() => (runs += 1), page.win);
    expect(page.pendingTimers()).toBe(1);
    page.runTimers();
    expect(runs).toBe(1);
  });
});

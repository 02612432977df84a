import { beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBackend, flush } from "../test/fakeBackend";

const backend = createFakeBackend();
const listeners = new Map<string, (payload: unknown) => void>();
vi.mock("../shell", () => ({
  invoke: (cmd: string, args?: Record<string, unknown>) => backend.invoke(cmd, args),
  relaunch: () => backend.invoke("shell:relaunch"),
  listen: (event: string, handler: (payload: unknown) => void) => {
    listeners.set(event, handler);
    return Promise.resolve(() => listeners.delete(event));
  },
}));

const { CHECK_INTERVAL_MS, LAST_CHECK_KEY, LEGACY_LAST_CHECK_KEY, isUpdateCheckDue, useUpdateStore } = await import(
  "./update"
);

const NOW = 1_800_000_000_000;
const DAY = 24 * 60 * 60 * 1000;
const release = { version: "1.0.0", body: "Faster planner.", date: "2026-12-01", currentVersion: "0.9.1" };
const emit = (payload: unknown) => listeners.get("updater:download")?.(payload);
const state = () => useUpdateStore.getState();

beforeEach(() => {
  backend.calls.length = 0;
  listeners.clear();
  localStorage.clear();
  useUpdateStore.setState(useUpdateStore.getInitialState());
});

describe("isUpdateCheckDue", () => {
  it.each([
    ["no stored time", {}, true, {}],
    ["an empty value", { [LAST_CHECK_KEY]: "" }, true, { [LAST_CHECK_KEY]: "" }],
    ["exactly the interval ago", { [LAST_CHECK_KEY]: String(NOW - CHECK_INTERVAL_MS) }, true, null],
    ["one millisecond short of it", { [LAST_CHECK_KEY]: String(NOW - CHECK_INTERVAL_MS + 1) }, false, null],
    ["checked just now", { [LAST_CHECK_KEY]: String(NOW) }, false, null],
    ["not a number", { [LAST_CHECK_KEY]: "soon" }, true, {}],
    ["zero", { [LAST_CHECK_KEY]: "0" }, true, {}],
    ["a negative time", { [LAST_CHECK_KEY]: "-5" }, true, {}],
    ["a future time (clock set back)", { [LAST_CHECK_KEY]: String(NOW + 1) }, true, {}],
    ["infinity", { [LAST_CHECK_KEY]: "Infinity" }, true, {}],
    [
      "only the legacy key, a valid time: copied, then removed",
      { [LEGACY_LAST_CHECK_KEY]: String(NOW - DAY) },
      false,
      { [LAST_CHECK_KEY]: String(NOW - DAY) },
    ],
    [
      "only the legacy key, eight days old",
      { [LEGACY_LAST_CHECK_KEY]: String(NOW - 8 * DAY) },
      true,
      { [LAST_CHECK_KEY]: String(NOW - 8 * DAY) },
    ],
    ["only the legacy key, not a number: removed, not copied", { [LEGACY_LAST_CHECK_KEY]: "x" }, true, {}],
    [
      "both keys: the new one is kept",
      { [LEGACY_LAST_CHECK_KEY]: String(NOW - 9 * DAY), [LAST_CHECK_KEY]: String(NOW - DAY) },
      false,
      { [LAST_CHECK_KEY]: String(NOW - DAY) },
    ],
  ])("%s", (_name, stored: Record<string, string>, due, after: Record<string, string> | null) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(isUpdateCheckDue(NOW)).toBe(due);
    const left = Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)]));
    expect(left).toEqual(after ?? stored);
  });

  it("treats storage that cannot be read as due", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    } as unknown as Storage;
    expect(isUpdateCheckDue(NOW, broken)).toBe(true);
    expect(isUpdateCheckDue(NOW, null)).toBe(true);
  });
});

describe("the update store", () => {
  it("checks on the first start, stores the time, opens nothing without a release, and waits a week", async () => {
    const before = Date.now();
    const startup = state().checkOnStartup();
    backend.take("shell:update_check").resolve(null);
    await startup;
    expect(state().status).toBe("idle");
    expect(Number(localStorage.getItem(LAST_CHECK_KEY))).toBeGreaterThanOrEqual(before);

    await state().checkOnStartup();
    expect(backend.calls).toHaveLength(0);
  });

  it("opens the dialog when the start-up check finds a release; a failed one stays silent and stores nothing", async () => {
    const found = state().checkOnStartup();
    backend.take("shell:update_check").resolve(release);
    await found;
    expect(state()).toMatchObject({ status: "available", update: release, version: "1.0.0", notes: "Faster planner." });

    state().dismiss();
    localStorage.clear();
    const failed = state().checkOnStartup();
    backend.take("shell:update_check").reject("offline");
    await failed;
    expect(state()).toMatchObject({ status: "idle", error: null });
    expect(localStorage.getItem(LAST_CHECK_KEY)).toBeNull();
  });

  it.each([
    ["a release", release, { status: "available", version: "1.0.0" }],
    ["none", null, { status: "uptodate", version: null, update: null }],
  ])("a manual check joins the running start-up check and shows its outcome: %s", async (_n, answer, expected) => {
    const startup = state().checkOnStartup();
    const manual = state().checkManually();
    expect(state().status).toBe("checking");
    expect(backend.calls.map((c) => c.cmd)).toEqual(["shell:update_check"]);
    backend.take("shell:update_check").resolve(answer);
    await Promise.all([startup, manual]);
    expect(state()).toMatchObject(expected);
  });

  it("keeps the dialog closed when the check answers after a dismissal", async () => {
    const manual = state().checkManually();
    state().dismiss();
    backend.take("shell:update_check").resolve(release);
    await manual;
    expect(state()).toMatchObject({ status: "idle", update: null, version: null });
  });

  it("shows a failed manual check, and Close allows a new check at once", async () => {
    const manual = state().checkManually();
    backend.take("shell:update_check").reject({ kind: "network", message: "no route" });
    await manual;
    expect(state()).toMatchObject({ status: "error", error: "no route" });
    state().dismiss();
    void state().checkManually();
    expect(state().status).toBe("checking");
    backend.take("shell:update_check").resolve(null);
    await flush();
    expect(state().status).toBe("uptodate");
  });

  it.each([
    ["a content length", 100, [0.3, 1]],
    ["no content length", undefined, [null, null]],
  ])("downloads with %s, installs and restarts", async (_n, contentLength, progressAfterChunks) => {
    useUpdateStore.setState({ status: "available", update: release, version: "1.0.0" });
    const installing = state().install();
    await flush();
    expect(state()).toMatchObject({ status: "downloading", progress: 0 });
    emit({ event: "Started", data: contentLength === undefined ? {} : { contentLength } });
    emit({ event: "Progress", data: { chunkLength: 30 } });
    expect(state().progress).toBe(progressAfterChunks[0]);
    emit({ event: "Progress", data: { chunkLength: 80 } });
    expect(state().progress).toBe(progressAfterChunks[1]);
    emit({ event: "Finished" });
    expect(state()).toMatchObject({ status: "installing", progress: 1 });

    const call = backend.take("shell:update_install");
    expect(call.args).toEqual({ version: "1.0.0" });
    call.resolve(null);
    await flush();
    backend.take("shell:relaunch");
    void installing;
  });

  it("turns a refused install into the error state and ignores a manual check while downloading", async () => {
    useUpdateStore.setState({ status: "available", update: release, version: "1.0.0" });
    const installing = state().install();
    await flush();
    await state().checkManually();
    expect(backend.calls.map((c) => c.cmd)).toEqual(["shell:update_install"]);
    backend.take("shell:update_install").reject("the package's signature does not verify");
    await installing;
    expect(state()).toMatchObject({ status: "error", error: "the package's signature does not verify" });
    expect(listeners.size).toBe(0);
  });

  it("does nothing on install without a release", async () => {
    await state().install();
    expect(state().status).toBe("idle");
    expect(backend.calls).toHaveLength(0);
  });
});

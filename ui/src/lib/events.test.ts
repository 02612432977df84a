import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../test/fakeBackend";

// Each registration resolves only when the test says so, to show the late-stop rule.
const registrations: { event: string; handler: () => void; resolve: (stop: () => void) => void }[] = [];
vi.mock("../shell", () => ({
  listen: (event: string, handler: () => void) =>
    new Promise((resolve) => registrations.push({ event, handler, resolve })),
}));

const { listenAll, subscribeAll } = await import("./events");

beforeEach(() => {
  registrations.length = 0;
});

describe("listenAll", () => {
  it("reloads on every event of its list with one handler", async () => {
    const reload = vi.fn();
    listenAll(["a", "b"], reload);
    expect(registrations.map((r) => r.event)).toEqual(["a", "b"]);
    registrations[0]!.handler();
    registrations[1]!.handler();
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it("after stopping, ignores events and removes listeners whose registration resolves later", async () => {
    const reload = vi.fn();
    const stopA = vi.fn();
    const stopB = vi.fn();
    const stop = listenAll(["a", "b"], reload);
    registrations[0]!.resolve(stopA);
    await flush();
    stop();
    await flush();
    expect(stopA).toHaveBeenCalledTimes(1);
    // The event arrives before the second registration has resolved: no reload.
    registrations[1]!.handler();
    expect(reload).not.toHaveBeenCalled();
    registrations[1]!.resolve(stopB);
    await flush();
    expect(stopB).toHaveBeenCalledTimes(1);
  });
});

describe("subscribeAll", () => {
  it("resolves once every listener is registered, and its stop removes them all", async () => {
    const reload = vi.fn();
    const stops = [vi.fn(), vi.fn(), vi.fn()];
    let resolved = false;
    const pending = subscribeAll(["x", "y", "z"], reload).then((stop) => {
      resolved = true;
      return stop;
    });
    registrations[0]!.resolve(stops[0]!);
    registrations[1]!.resolve(stops[1]!);
    await flush();
    expect(resolved).toBe(false);
    registrations[2]!.resolve(stops[2]!);
    const stop = await pending;
    registrations[1]!.handler();
    expect(reload).toHaveBeenCalledTimes(1);
    stop();
    registrations[1]!.handler();
    expect(reload).toHaveBeenCalledTimes(1);
    for (const s of stops) expect(s).toHaveBeenCalledTimes(1);
  });
});

import { createFakeBackend } from "./fakeBackend";

// The shell module as a component or store test sees it, used as `vi.mock("…/shell", () => import("…/test/shell"))`.
// Every command waits in `backend` until the test answers it, and every event handler is kept in `handlers`, so a
// test can tell of a change when it likes. Vitest gives each test file its own modules, so each file has a backend
// of its own; the test imports `backend` (and `handlers`) from here to answer what the page asks.
export const backend = createFakeBackend();
export const handlers = new Map<string, Set<() => void>>();

export const invoke = (cmd: string, args?: Record<string, unknown>) => backend.invoke(cmd, args);

export function listen(event: string, handler: () => void) {
  const set = handlers.get(event) ?? new Set();
  set.add(handler);
  handlers.set(event, set);
  return Promise.resolve(() => set.delete(handler));
}

// A screen that takes dropped files only needs to be able to listen for them; no test here drops one.
export const onFileDrop = () => Promise.resolve(() => {});
export const onFileDrag = () => Promise.resolve(() => {});

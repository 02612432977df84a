import { create } from "zustand";
import { errorMessageOf } from "../lib/errors";
import { invoke, listen, relaunch } from "../shell";

export type UpdateStatus = "idle" | "checking" | "available" | "uptodate" | "downloading" | "installing" | "error";

/** A release newer than the running one, as the shell's update check answers it. */
export interface UpdateHandle {
  version: string;
  body: string | null;
  date: string | null;
  currentVersion: string;
}

/** The shell's download events, in order: one Started, any number of Progress, one Finished. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const LAST_CHECK_KEY = "tarnovelle.last_update_check";
/** The same time under the program's former name; moved to the new key once. */
export const LEGACY_LAST_CHECK_KEY = "pelorquine.last_update_check";
export const CHECK_INTERVAL_MS = 10080 * 60 * 1000;
const DOWNLOAD_EVENT = "updater:download";

// Local storage may be missing or refuse access altogether; every use below tolerates that.
function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

function isValidTime(text: string, now: number): boolean {
  const time = Number(text);
  return Number.isFinite(time) && time > 0 && time <= now;
}

function moveLegacyKey(store: Storage, now: number): void {
  let legacy: string | null;
  try {
    legacy = store.getItem(LEGACY_LAST_CHECK_KEY);
  } catch {
    return;
  }
  if (legacy === null) return;
  try {
    if (store.getItem(LAST_CHECK_KEY) === null && isValidTime(legacy, now)) store.setItem(LAST_CHECK_KEY, legacy);
  } catch {
    // The move is best effort; the legacy key goes either way.
  }
  try {
    store.removeItem(LEGACY_LAST_CHECK_KEY);
  } catch {
    // Ignored: at worst it is looked at again on the next start.
  }
}

/** Whether the weekly start-up check is due: no valid stored time, or one at least seven days old. */
export function isUpdateCheckDue(now: number = Date.now(), store: Storage | null = storage()): boolean {
  if (!store) return true;
  moveLegacyKey(store, now);
  let stored: string | null;
  try {
    stored = store.getItem(LAST_CHECK_KEY);
  } catch {
    return true;
  }
  if (stored === null || stored === "") return true;
  if (!isValidTime(stored, now)) {
    try {
      store.removeItem(LAST_CHECK_KEY);
    } catch {
      // A time that cannot be removed is simply thrown away again next time.
    }
    return true;
  }
  return now - Number(stored) >= CHECK_INTERVAL_MS;
}

let inFlight: Promise<UpdateHandle | null> | null = null;

/**
 * Asks the shell whether a newer release exists. While one check runs every caller shares its answer; a
 * successful check records the time, a failed one does not, so the next start checks again.
 */
export function runUpdateCheck(): Promise<UpdateHandle | null> {
  if (inFlight) return inFlight;
  const check = (async () => {
    const handle = await invoke<UpdateHandle | null>("shell:update_check");
    try {
      storage()?.setItem(LAST_CHECK_KEY, String(Date.now()));
    } catch {
      // A time that cannot be stored only means the next start checks again.
    }
    return handle ?? null;
  })();
  inFlight = check;
  const clear = () => {
    if (inFlight === check) inFlight = null;
  };
  check.then(clear, clear);
  return check;
}

interface UpdateState {
  status: UpdateStatus;
  update: UpdateHandle | null;
  version: string | null;
  notes: string | null;
  /** 0 to 1, or null while the download's size is unknown. */
  progress: number | null;
  /** The last failure's text; kept for diagnosis, never shown. */
  error: string | null;
  /** Raised by every check, install and dismissal: a check's answer counts only if it is still the same. */
  checkId: number;
  checkOnStartup(): Promise<void>;
  checkManually(): Promise<void>;
  install(): Promise<void>;
  dismiss(): void;
}

/** No update in view: the state at start and after a dismissal. */
const IDLE = { status: "idle" as const, update: null, version: null, notes: null, progress: null, error: null };

const found = (handle: UpdateHandle) => ({
  status: "available" as const,
  update: handle,
  version: handle.version,
  notes: handle.body ?? null,
});

export const useUpdateStore = create<UpdateState>((set, get) => ({
  ...IDLE,
  checkId: 0,

  async checkOnStartup() {
    if (get().status !== "idle" || !isUpdateCheckDue()) return;
    const id = get().checkId + 1;
    set({ checkId: id });
    try {
      const handle = await runUpdateCheck();
      if (get().checkId !== id || get().status !== "idle") return;
      if (handle) set(found(handle));
    } catch {
      // A failed automatic check stays invisible.
    }
  },

  async checkManually() {
    const { status } = get();
    if (status === "downloading" || status === "installing") return;
    const id = get().checkId + 1;
    set({ checkId: id, status: "checking", error: null, progress: null });
    try {
      const handle = await runUpdateCheck();
      if (get().checkId !== id) return;
      if (handle) set(found(handle));
      else set({ status: "uptodate", update: null, version: null, notes: null });
    } catch (error) {
      if (get().checkId !== id) return;
      set({ status: "error", error: errorMessageOf(error) });
    }
  },

  async install() {
    const { update } = get();
    if (!update) return;
    set({ status: "downloading", progress: 0, error: null, checkId: get().checkId + 1 });
    let total = 0;
    let received = 0;
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await listen(DOWNLOAD_EVENT, (payload) => {
        const event = payload as DownloadEvent;
        if (event.event === "Started") {
          total = event.data.contentLength ?? 0;
        } else if (event.event === "Progress") {
          received += event.data.chunkLength;
          set({ progress: total > 0 ? Math.min(1, received / total) : null });
        } else if (event.event === "Finished") {
          set({ status: "installing", progress: 1 });
        }
      });
      await invoke("shell:update_install", { version: update.version });
      unlisten();
      unlisten = null;
      await relaunch();
    } catch (error) {
      set({ status: "error", error: errorMessageOf(error) });
    } finally {
      unlisten?.();
    }
  },

  dismiss() {
    set((s) => ({ ...IDLE, checkId: s.checkId + 1 }));
  },
}));

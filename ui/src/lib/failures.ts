// The page's one way to run a write or a background read whose failure must not vanish: a failure becomes its
// mapped text (or, for a read, the "could not be loaded" text) in the failure notice at the top of the page.
import { create } from "zustand";
import { currentLanguage, dictionaryOf, type Dictionary } from "../i18n";
import { errorMessageOf, errorText } from "./errors";

export interface Failure {
  id: number;
  text: string;
}

interface FailureState {
  failures: Failure[];
  dismiss(id: number): void;
}

let nextId = 1;

export const useFailureStore = create<FailureState>((set) => ({
  failures: [],
  dismiss(id) {
    set((s) => ({ failures: s.failures.filter((f) => f.id !== id) }));
  },
}));

// The text is fixed in the language of the moment it failed, as every other shown failure text is.
function dictionary(): Dictionary {
  return dictionaryOf(currentLanguage());
}

function show(text: string) {
  useFailureStore.setState((s) => {
    // The same text twice is one notice: a reload that fails on every event must not pile up.
    if (s.failures.some((f) => f.text === text)) return s;
    return { failures: [...s.failures, { id: nextId++, text }] };
  });
}

/** Shows a failed write's mapped text. */
export function reportFailure(error: unknown) {
  show(errorText(error, dictionary()));
}

/** Shows that a read failed; what the screen had stays, so the text says it may be out of date. */
export function reportReadFailure(error: unknown) {
  console.error("[error] load failed:", errorMessageOf(error));
  show(dictionary().errors.loadFailed);
}

/** Runs a write; resolves to its result, or to undefined after showing its failure. */
export async function runWrite<T>(write: () => Promise<T>): Promise<T | undefined> {
  try {
    return await write();
  } catch (error) {
    reportFailure(error);
    return undefined;
  }
}

/** Runs a read whose caller keeps what it had on failure; the failure is shown, never swallowed. */
export async function runRead(read: () => Promise<unknown>): Promise<void> {
  try {
    await read();
  } catch (error) {
    reportReadFailure(error);
  }
}

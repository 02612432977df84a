// The page's one way to load data from the backend and keep it fresh. A loader is keyed by the command and the
// arguments it sends; only its newest load may apply an answer (a quick switch of period or profile never shows an
// older request's data), events of the backend load it again, and a write loads it once afterwards: when a load
// was already sent after the write (the write's own change event comes before its answer), the write waits for
// that one instead of sending the same commands a second time.
import { useEffect, useRef, useState } from "react";
import { listenAll } from "./events";
import { reportReadFailure } from "./failures";

/** The command's name and the arguments it is sent with: loads of equal keys ask for the same data. */
export type QueryKey = readonly [command: string, ...args: unknown[]];

/**
 * What one load sends. `isCurrent` tells a load that applies its answers step by step whether it is still the
 * newest one; the answer it resolves with is applied only when it is.
 */
export type QueryFetch<T> = (isCurrent: () => boolean) => Promise<T>;

export interface QuerySource<T> {
  key: QueryKey;
  fetch: QueryFetch<T>;
}

export interface Loader {
  /** Sends a load; resolves once its answer is applied (or dropped as stale), rejects with its failure. */
  load(): Promise<void>;
  /** Waits for the newest load when it was sent after `mark` for the current key; otherwise sends one. */
  loadAfter(mark: number): Promise<void>;
  /** Sends the write, then makes sure one load sent after it has answered; resolves with the write's result. */
  afterWrite<R>(write: () => Promise<R>): Promise<R>;
}

// Loads and writes take numbers from one sequence, so a load can tell whether it was sent after a given write.
// The backend runs commands one at a time in the order they were sent, so such a load sees the write.
let sequence = 0;

/** Marks the moment a write is sent; loads sent from now on see it. */
export function writeMark(): number {
  sequence += 1;
  return sequence;
}

const keyText = (key: QueryKey) => JSON.stringify(key);

/**
 * A loader for data kept outside React (a store): `source` gives, at the moment a load starts, the key and the
 * fetch for the current profile or period; `apply` takes the newest answer.
 */
export function createLoader<T>(source: () => QuerySource<T>, apply: (value: T) => void): Loader {
  let newest: { seq: number; key: string; done: Promise<void> } | null = null;

  const load = (): Promise<void> => {
    const { key, fetch } = source();
    const seq = ++sequence;
    const entry = { seq, key: keyText(key), done: Promise.resolve() };
    newest = entry;
    const isCurrent = () => newest === entry;
    entry.done = fetch(isCurrent).then((value) => {
      if (isCurrent()) apply(value);
    });
    return entry.done;
  };

  const loadAfter = (mark: number): Promise<void> => {
    const latest = newest;
    if (latest && latest.seq > mark && latest.key === keyText(source().key)) return latest.done;
    return load();
  };

  const afterWrite = async <R>(write: () => Promise<R>): Promise<R> => {
    const mark = writeMark();
    const result = await write();
    await loadAfter(mark);
    return result;
  };

  return { load, loadAfter, afterWrite };
}

export interface QueryOptions {
  /** Backend events that load the data again (their payload is never read). */
  events?: readonly string[];
  /** While false, the data is not loaded on mount or on a change of key; events and `refresh` still load it. */
  enabled?: boolean;
  /** When false, the data of the previous key is not shown once the key has changed (default true). */
  keepPrevious?: boolean;
  /**
   * What a failed load does; by default the failure notice says the data could not be loaded. `current` is false
   * when a newer load has started since.
   */
  onError?: (error: unknown, current: boolean) => void;
}

export interface Query<T> {
  /** The newest answer, kept through failed loads and while a load for another key is under way. */
  data: T | undefined;
  /** True once an answer was applied. */
  loaded: boolean;
  /** Loads again; a failure goes to `onError`, so this never rejects. */
  refresh(): Promise<void>;
  /** Loads again and rejects with a failure, for a caller that shows the failure itself. */
  load(): Promise<void>;
  /** Loads again unless a load was sent since `mark` (from `writeMark`, taken before a write); never rejects. */
  refreshAfter(mark: number): Promise<void>;
  /**
   * Sends the write and then loads once (see `Loader.afterWrite`). The write's failure rejects and loads nothing;
   * a failure of the load goes to `onError`.
   */
  afterWrite<R>(write: () => Promise<R>): Promise<R>;
}

const NO_EVENTS: readonly string[] = [];

/**
 * Loads data for a component: on mount, whenever `key` changes, and on each of `options.events`. Everything the
 * fetch depends on belongs in the key; the fetch of the latest render is the one used.
 */
export function useQuery<T>(key: QueryKey, fetch: QueryFetch<T>, options: QueryOptions = {}): Query<T> {
  const { events = NO_EVENTS, enabled = true, keepPrevious = true, onError = reportReadFailure } = options;
  const text = keyText(key);
  const [state, setState] = useState<{ data: T | undefined; loaded: boolean; key: string }>({ data: undefined, loaded: false, key: text });
  const current = useRef({ key, fetch, onError });
  current.current = { key, fetch, onError };

  const [query] = useState(() => {
    let newestIsCurrent = () => true;
    const loader = createLoader<{ data: T; key: string }>(
      () => {
        const { key: loadKey, fetch: loadFetch } = current.current;
        return {
          key: loadKey,
          fetch: async (isCurrent) => {
            newestIsCurrent = isCurrent;
            return { data: await loadFetch(isCurrent), key: keyText(loadKey) };
          },
        };
      },
      ({ data, key: loadKey }) => setState({ data, loaded: true, key: loadKey }),
    );
    // The load a call started or joined is the newest one when the call returns.
    const reported = (start: () => Promise<void>) => {
      const done = start();
      const isCurrent = newestIsCurrent;
      return done.catch((error: unknown) => current.current.onError(error, isCurrent()));
    };
    return {
      refresh: () => reported(loader.load),
      load: loader.load,
      refreshAfter: (mark: number) => reported(() => loader.loadAfter(mark)),
      async afterWrite<R>(write: () => Promise<R>): Promise<R> {
        const mark = writeMark();
        const result = await write();
        // The write went through; a failure of the load after it is a read failure, not the write's.
        await reported(() => loader.loadAfter(mark));
        return result;
      },
    };
  });

  useEffect(() => {
    if (enabled) void query.refresh();
  }, [text, enabled, query]);

  const eventList = events.join("\n");
  useEffect(() => {
    if (eventList === "") return undefined;
    return listenAll(eventList.split("\n"), () => void query.refresh());
  }, [eventList, query]);

  const shown = keepPrevious || state.key === text;
  return { data: shown ? state.data : undefined, loaded: shown && state.loaded, refresh: query.refresh, load: query.load, refreshAfter: query.refreshAfter, afterWrite: query.afterWrite };
}

type Subscribe = () => Promise<() => void>;

/**
 * Keeps stores subscribed to their events while the component is built: each `subscribe` resolves with its
 * removal, which runs when the component goes, also when the subscription resolves only after that.
 */
export function useStoreEvents(...subscribes: Subscribe[]): void {
  const initial = useRef(subscribes).current;
  useEffect(() => {
    const stops: (() => void)[] = [];
    let gone = false;
    for (const subscribe of initial) {
      void subscribe()
        .then((stop) => (gone ? stop() : stops.push(stop)))
        .catch(reportReadFailure);
    }
    return () => {
      gone = true;
      stops.forEach((stop) => stop());
    };
  }, [initial]);
}

/**
 * Counts the different values (by identity) `value` has had, so that a key can follow a list that a store replaces
 * on every load: the data is then read again after each of the store's loads.
 */
export function useVersion(value: unknown): number {
  const seen = useRef({ value, version: 0 });
  if (seen.current.value !== value) seen.current = { value, version: seen.current.version + 1 };
  return seen.current.version;
}

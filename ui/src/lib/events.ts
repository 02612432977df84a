import { listen, type Unlisten } from "../shell";

/**
 * Listens to every named event with one handler that runs `reload` (the payload is never read) and returns the
 * function that stops listening. After it is called, no event reloads any more, and each listener is removed as
 * soon as its registration resolves, also when that happens later.
 */
export function listenAll(events: readonly string[], reload: () => void): () => void {
  let gone = false;
  const handler = () => {
    if (!gone) reload();
  };
  const pending: Promise<Unlisten>[] = events.map((name) => listen(name, handler));
  return () => {
    gone = true;
    for (const p of pending) void p.then((stop) => stop());
  };
}

/** The same, for stores: resolves once every listener is registered. */
export async function subscribeAll(events: readonly string[], reload: () => void): Promise<() => void> {
  let gone = false;
  const handler = () => {
    if (!gone) reload();
  };
  const stops = await Promise.all(events.map((name) => listen(name, handler)));
  return () => {
    gone = true;
    for (const stop of stops) stop();
  };
}

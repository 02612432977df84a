// Small assertions for the journeys; each failure names what was expected.
import { isDeepStrictEqual } from "node:util";

export function equal(actual, expected, what) {
  if (!isDeepStrictEqual(actual, expected)) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

export function ok(value, what) {
  if (!value) throw new Error(what);
}

/** Waits until `probe` returns a truthy value (polled), or fails with `what`. */
export async function eventually(probe, what, timeoutMs = 5000) {
  const until = Date.now() + timeoutMs;
  let last;
  while (Date.now() < until) {
    last = await probe();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what} (last: ${JSON.stringify(last)})`);
}

/** Marks the first run as done, for journeys about something other than the wizard. */
export async function skipWizard(bridge) {
  const answer = await bridge.invoke("update_setting", { key: "onboarding_complete", value: "true" });
  if (!answer.ok) throw new Error(`could not skip the wizard: ${JSON.stringify(answer)}`);
}

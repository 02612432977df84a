// Small assertions for the journeys; each failure names what was expected.
import path from "node:path";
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

/** The page in the light and the dark theme, as `${name}-light.png` and `${name}-dark.png`. */
export async function shootThemes(page, artefacts, name, { fullPage = false } = {}) {
  await page.screenshot({ path: path.join(artefacts, `${name}-light.png`), fullPage });
  await page.locator("html").evaluate((html) => html.setAttribute("data-theme", "dark"));
  // The page's colours fade over to the other theme; the picture is taken once they have settled.
  await page.waitForTimeout(450);
  await page.screenshot({ path: path.join(artefacts, `${name}-dark.png`), fullPage });
  await page.locator("html").evaluate((html) => html.removeAttribute("data-theme"));
  await page.waitForTimeout(450);
}

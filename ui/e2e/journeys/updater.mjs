// The update dialog against the real backend. The shell's update operations are doubled in the browser: the
// page's check and install requests are answered here, and the download events come over the bridge's stream.
import path from "node:path";
import { equal, eventually, ok, skipWizard } from "../assert.mjs";

const RELEASE = {
  version: "1.0.0",
  body: "Faster planner grid.\nExport of budgets as JSON.\nA new documents screen with previews and tags.",
  date: "2026-12-01T10:00:00Z",
  currentVersion: "0.9.1",
};

// Answers the update check with the release and holds the install open; every other request goes on.
async function doubleUpdates(page) {
  const seen = [];
  await page.route("**/invoke", async (route) => {
    const request = JSON.parse(route.request().postData() ?? "{}");
    if (request.cmd === "shell:update_check") {
      seen.push(request.cmd);
      return route.fulfill({ contentType: "application/json", body: JSON.stringify({ id: null, ok: true, value: RELEASE }) });
    }
    if (request.cmd === "shell:update_install") {
      seen.push(`${request.cmd} ${request.args?.version}`);
      return; // left unanswered: the download is in progress
    }
    return route.continue();
  });
  return seen;
}

const dialog = (page) => page.getByRole("dialog", { name: /Software.update/ });

export const tests = [
  {
    name: "the start-up check offers a release, Later closes it, Install shows the download's progress",
    async run({ page, url, bridge, artefacts }) {
      await skipWizard(bridge);
      const seen = await doubleUpdates(page);
      await page.goto(url);
      await dialog(page).waitFor();
      equal(seen, ["shell:update_check"], "one check at start-up");
      // The dialog may open before the stored language has arrived; the text follows it.
      await page.getByText("Versie 1.0.0 is beschikbaar.").waitFor();
      ok(await page.getByText("Export of budgets as JSON.", { exact: false }).isVisible(), "the notes");
      ok(
        await page.evaluate(() => Number(localStorage.getItem("tarnovelle.last_update_check")) > 0),
        "the time of the check is stored",
      );
      await page.getByRole("button", { name: "Later" }).click();
      await eventually(async () => (await dialog(page).count()) === 0, "Later closes the dialog");

      // The next start within the week does not check again.
      await page.reload();
      await page.locator("aside nav").waitFor();
      await page.waitForTimeout(300);
      equal(seen, ["shell:update_check"], "no second check within the week");

      await page.evaluate(() => localStorage.removeItem("tarnovelle.last_update_check"));
      await page.reload();
      await dialog(page).waitFor();
      await eventually(() => bridge.streams.size > 0, "event stream connected");
      await page.getByRole("button", { name: "Installeren" }).click();
      await eventually(() => seen.includes("shell:update_install 1.0.0"), "the install asks for the offered version");
      bridge.broadcast({ event: "updater:download", payload: { event: "Started", data: { contentLength: 1000 } } });
      bridge.broadcast({ event: "updater:download", payload: { event: "Progress", data: { chunkLength: 420 } } });
      await eventually(
        async () => (await page.getByTestId("update-progress").evaluate((e) => e.style.width)) === "42%",
        "the bar follows the download",
      );
      ok(await page.getByText("De update wordt gedownload…").isVisible(), "downloading text");
      equal(await dialog(page).getByRole("button").count(), 0, "no buttons while busy");
      await page.keyboard.press("Escape");
      ok(await dialog(page).isVisible(), "Escape does not close a running download");
      await page.screenshot({ path: path.join(artefacts, "updater-downloading-nl-light.png") });
      bridge.broadcast({ event: "updater:download", payload: { event: "Finished" } });
      await page.getByText("Bezig met installeren… de app start opnieuw.").waitFor();
    },
  },
  {
    name: "the dialog reads well in both languages and themes",
    async run({ page, url, bridge, artefacts }) {
      await skipWizard(bridge);
      await doubleUpdates(page);
      // Every load is a first start, so every load checks. Clearing the stored time after a load instead would race
      // with that load's own check, which stores its time when it answers.
      await page.addInitScript(() => localStorage.removeItem("tarnovelle.last_update_check"));
      for (const language of ["en", "nl"]) {
        for (const theme of ["light", "dark"]) {
          await bridge.invoke("update_setting", { key: "language", value: language });
          await bridge.invoke("update_setting", { key: "theme", value: theme });
          await page.goto(url);
          await dialog(page).waitFor();
          await page.waitForTimeout(200);
          await page.screenshot({ path: path.join(artefacts, `updater-available-${language}-${theme}.png`) });
        }
      }
      await page.getByRole("button", { name: "Later" }).click();
      await eventually(async () => (await dialog(page).count()) === 0, "Later closes the dialog");
    },
  },
];

// The platform's edges as the bridge doubles them: window drops, dialogs and restarts, seen through the page's
// own transport (the same DOM event the window's shell dispatches).
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { equal, eventually, ok, skipWizard } from "../assert.mjs";

async function openPage(page, url, bridge) {
  await skipWizard(bridge);
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await eventually(() => bridge.streams.size > 0, "event stream connected");
}

/** Sends a request the way the page's transport does, from inside the page. */
const pageInvoke = (page, request) =>
  page.evaluate(async (body) => (await fetch("/invoke", { method: "POST", body })).text(), JSON.stringify(request));

export const tests = [
  {
    name: "a window drop reaches the page's listeners with its paths and position",
    async run({ page, url, bridge, dataDir }) {
      const file = path.join(dataDir, "dropped", "afschrift.csv");
      await mkdir(path.dirname(file), { recursive: true });
      await writeFile(file, "Datum;Bedrag\n");
      await openPage(page, url, bridge);
      await page.evaluate(() => {
        window.__drops = [];
        window.addEventListener("tarnovelle:event", (e) => {
          if (e.detail.event === "window:file-drop") window.__drops.push(e.detail.payload);
        });
      });
      await bridge.drop([file], { x: 600, y: 420 });
      const drops = await eventually(() => page.evaluate(() => window.__drops.length > 0 && window.__drops), "drop event");
      equal(drops, [{ paths: [file], position: { x: 600, y: 420 } }], "drop payload");
    },
  },
  {
    name: "shell operations answer as the window's shell does",
    async run({ page, url, bridge }) {
      await openPage(page, url, bridge);
      equal(JSON.parse(await pageInvoke(page, { cmd: "shell:version" })).value, "0.9.1", "version");
      equal(
        JSON.parse(await pageInvoke(page, { cmd: "shell:exit" })),
        { id: null, ok: false, error: "Command shell:exit not allowed" },
        "unknown shell operation refused",
      );
      equal(
        JSON.parse(await pageInvoke(page, { cmd: "no_such_command" })),
        { id: null, ok: false, error: "Command no_such_command not found" },
        "unknown command's exact text",
      );
    },
  },
  {
    name: "a relaunch restarts the backend on the same folder and reloads the page",
    async run({ page, url, bridge }) {
      await openPage(page, url, bridge);
      ok((await bridge.invoke("create_person", { name: "Blijft" })).ok, "profile made");
      await page.evaluate(() => (window.__beforeRestart = true));
      const restarts = bridge.restarts;
      void pageInvoke(page, { cmd: "shell:relaunch" }).catch(() => {});
      await eventually(() => bridge.restarts === restarts + 1, "host restarted", 15_000);
      await eventually(
        () => page.evaluate(() => window.__beforeRestart === undefined).catch(() => false),
        "page loaded anew",
        10_000,
      );
      await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up again");
      const names = (await bridge.invoke("list_persons")).value.map((p) => p.name);
      ok(names.includes("Blijft"), `same data folder (${names})`);
    },
  },
];

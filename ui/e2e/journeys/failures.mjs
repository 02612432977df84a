// A command failure as the page shows it: the mapped text near the control, the backend's message on the console.
import { spawn } from "node:child_process";
import path from "node:path";
import { equal, eventually, ok, skipWizard } from "../assert.mjs";

/** Holds the database's write lock from a second process until released, as another program could. */
function holdWriteLock(dbPath) {
  const child = spawn("sqlite3", [dbPath], { stdio: ["pipe", "ignore", "inherit"] });
  child.stdin.write("BEGIN IMMEDIATE;\n");
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return async () => {
    child.stdin.end("ROLLBACK;\n");
    await exited;
  };
}

export const tests = [
  {
    name: "a failed command shows its mapped text and logs the console line",
    async run({ page, url, bridge, dataDir, consoleErrors }) {
      await skipWizard(bridge);
      await page.goto(url);
      await eventually(async () => (await page.getByTestId("profile-name").innerText()) === "Me", "profile loaded");
      await page.getByTestId("profile-button").click();
      await page.getByRole("menuitem", { name: "Profielen beheren" }).click();
      await page.getByTestId("profile-card").getByRole("button", { name: "Bewerken" }).click();
      const edit = page.getByTestId("profile-edit");
      await edit.getByLabel("Naam").fill("Mij");

      const release = holdWriteLock(path.join(dataDir, "corvanest.db"));
      try {
        await new Promise((r) => setTimeout(r, 200));
        await edit.getByRole("button", { name: "Opslaan" }).click();
        const alert = edit.getByRole("alert");
        await alert.waitFor({ timeout: 15_000 });
        equal(await alert.innerText(), "Er ging iets mis. Probeer het opnieuw.", "general text in Dutch");
      } finally {
        await release();
      }
      const line = consoleErrors.find((e) => e.startsWith("[error] internal backend failure:"));
      ok(line && line.length > "[error] internal backend failure:".length, `console line (got ${JSON.stringify(consoleErrors)})`);
      // The form stays as it was, so a retry after the lock is gone succeeds.
      equal(await edit.getByLabel("Naam").inputValue(), "Mij", "form kept");
      await edit.getByRole("button", { name: "Opslaan" }).click();
      await eventually(async () => (await page.getByTestId("profile-card").innerText()).includes("Mij"), "retry saved");
    },
  },
];

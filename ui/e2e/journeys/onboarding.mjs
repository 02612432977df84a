// The first start: the wizard in Dutch names the profile in use and writes the preferences; it does not return.
import path from "node:path";
import { equal, eventually, ok } from "../assert.mjs";

const settings = async (bridge) => (await bridge.invoke("get_settings")).value.values;

export const tests = [
  {
    name: "the first start's wizard in Dutch, then no wizard after a reload",
    async run({ page, url, bridge, artefacts }) {
      await page.goto(url);
      const wizard = page.getByTestId("wizard");
      await wizard.getByRole("heading", { name: "Welkom bij Tarnovelle" }).waitFor();
      await page.screenshot({ path: path.join(artefacts, "wizard-nl-welcome.png") });
      await wizard.getByRole("button", { name: "Aan de slag" }).click();
      ok((await wizard.innerText()).includes("STAP 1 VAN 2"), "step one");
      const name = wizard.getByLabel("Je naam");
      equal(await name.evaluate((el) => el === document.activeElement), true, "name field focused");
      // Only spaces: goes on without renaming.
      await name.fill("   ");
      await name.press("Enter");
      await wizard.getByRole("heading", { name: "Voorkeuren" }).waitFor();
      equal((await bridge.invoke("list_persons")).value[0].name, "Me", "not renamed by spaces");
      await wizard.getByRole("button", { name: "Terug" }).click();
      await wizard.getByLabel("Je naam").fill("  Anouk ");
      await wizard.getByRole("button", { name: "Doorgaan" }).click();
      await wizard.getByRole("heading", { name: "Voorkeuren" }).waitFor();
      await eventually(async () => (await page.getByTestId("profile-name").innerText()) === "Anouk", "sidebar renamed");
      ok((await wizard.innerText()).includes("Inkomen op of na dag 27 telt mee voor de volgende maand"), "threshold note");
      await page.screenshot({ path: path.join(artefacts, "wizard-nl-preferences.png") });
      await wizard.getByLabel("Spaarquote").selectOption("passive");
      await wizard.getByRole("switch").click();
      equal(await wizard.getByLabel("Drempeldag").count(), 0, "threshold hidden while the shift is off");
      await wizard.getByRole("button", { name: "Afronden" }).click();
      await wizard.getByText("Je bent klaar!").waitFor();
      const written = await settings(bridge);
      equal(
        [written.late_income_shift, written.late_income_day, written.savings_rate_mode, written.onboarding_complete],
        ["inactive", "27", "passive", undefined],
        "preferences written, not yet completed",
      );
      await wizard.getByRole("button", { name: "App openen" }).click();
      await wizard.waitFor({ state: "detached" });
      equal((await settings(bridge)).onboarding_complete, "true", "completed");
      await page.reload();
      await eventually(async () => (await page.getByTestId("profile-name").innerText()) === "Anouk", "page up");
      await page.waitForTimeout(300);
      equal(await page.getByTestId("wizard").count(), 0, "no wizard after a reload");
      // The empty month points to the wizard's one piece of advice: an account under Financiën.
      await page.getByTestId("add-first-account").click();
      // It leads to the accounts themselves, not to the net worth.
      await eventually(
        async () => (await page.getByRole("tab", { name: "Rekeningen" }).getAttribute("aria-selected")) === "true",
        "the accounts tab chosen",
      );
    },
  },
  {
    name: "the wizard renames the active profile and keeps the stored day when the typed one is not a day",
    async run({ page, url, bridge }) {
      await bridge.invoke("update_setting", { key: "onboarding_complete", value: "false" });
      const other = (await bridge.invoke("create_person", { name: "Tweede" })).value;
      await bridge.invoke("update_setting", { key: "last_active_person_id", value: String(other.id) });
      await bridge.invoke("update_setting", { key: "late_income_day", value: "25" });
      await page.goto(url);
      const wizard = page.getByTestId("wizard");
      await eventually(async () => (await page.getByTestId("profile-name").innerText()) === "Tweede", "second profile active");
      await wizard.getByRole("button", { name: "Aan de slag" }).click();
      await wizard.getByLabel("Je naam").fill("Bram");
      await wizard.getByRole("button", { name: "Doorgaan" }).click();
      await wizard.getByLabel("Drempeldag").fill("45");
      await wizard.getByRole("button", { name: "Afronden" }).click();
      await wizard.getByText("Je bent klaar!").waitFor();
      const names = Object.fromEntries((await bridge.invoke("list_persons")).value.map((p) => [p.id, p.name]));
      equal(names[other.id], "Bram", "the active profile renamed");
      equal(names[1], "Anouk", "the first profile untouched");
      equal((await settings(bridge)).late_income_day, "25", "an impossible day is not written");
    },
  },
];

// The profiles screen against the real backend: create (with copied categories), rename, delete, and the
// refusal of the last profile.
import path from "node:path";
import { equal, eventually, ok, skipWizard } from "../assert.mjs";

async function openProfiles(page, url, bridge) {
  await skipWizard(bridge);
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "profiles loaded");
  await page.getByTestId("profile-button").click();
  await page.getByRole("menuitem", { name: "Profielen beheren" }).click();
  await page.getByRole("heading", { name: "Profielen", exact: true }).waitFor();
}

const cards = (page) => page.getByTestId("profile-card");

export const tests = [
  {
    name: "creates a profile with copied categories, renames it and deletes it",
    async run({ page, url, bridge, artefacts }) {
      const seeded = await bridge.invoke("list_categories", { personId: 1 });
      const count = seeded.value.length;
      await openProfiles(page, url, bridge);
      await eventually(async () => (await cards(page).count()) === 1, "one card");
      equal(await cards(page).getByRole("button", { name: "Verwijderen" }).count(), 0, "no delete with one profile");
      equal(await cards(page).getByRole("button", { name: "Wissel van profiel" }).count(), 0, "no switch for the active one");

      await page.getByRole("button", { name: "+ Profiel toevoegen" }).click();
      const nameField = page.getByTestId("profile-add").getByLabel("Naam");
      await nameField.fill("   ");
      ok(await page.getByTestId("profile-add").getByRole("button", { name: "Profiel toevoegen" }).isDisabled(), "blank name disabled");
      await nameField.fill("  Sam  ");
      await page.getByTestId("profile-add").getByRole("combobox").selectOption({ label: "Categorieën kopiëren van: Me" });
      await nameField.press("Enter");
      await eventually(async () => (await cards(page).count()) === 2, "two cards");
      const sam = cards(page).filter({ hasText: "Sam" });
      equal(await sam.locator("span.truncate").innerText(), "Sam", "name trimmed");
      await eventually(async () => (await sam.innerText()).includes(`${count} categorieën`), "categories copied");
      await page.screenshot({ path: path.join(artefacts, "profiles-nl-light.png") });

      await sam.getByRole("button", { name: "Bewerken" }).click();
      const edit = page.getByTestId("profile-edit");
      equal(
        (await edit.getByRole("combobox").locator("option").allInnerTexts())[0],
        "Standaard (een jaar terug)",
        "default offered while no start year is set",
      );
      await edit.getByLabel("Naam").fill("Samira");
      await edit.getByRole("combobox").selectOption(String(new Date().getFullYear() - 2));
      await edit.getByRole("button", { name: "Opslaan" }).click();
      await eventually(async () => (await cards(page).filter({ hasText: "Samira" }).count()) === 1, "renamed");
      const persons = (await bridge.invoke("list_persons")).value;
      equal(persons.find((p) => p.name === "Samira").planning_start_year, new Date().getFullYear() - 2, "start year saved");

      // Once a year is set, the default choice would save nothing: it is not offered.
      await cards(page).filter({ hasText: "Samira" }).getByRole("button", { name: "Bewerken" }).click();
      const options = await page.getByTestId("profile-edit").getByRole("combobox").locator("option").allInnerTexts();
      ok(!options.includes("Standaard (een jaar terug)"), "no default once a year is set");
      await page.getByTestId("profile-edit").getByLabel("Naam").press("Escape");

      await page.locator("html").evaluate((html) => html.setAttribute("data-theme", "dark"));
      await page.screenshot({ path: path.join(artefacts, "profiles-nl-dark.png") });
      await page.locator("html").evaluate((html) => html.removeAttribute("data-theme"));

      await cards(page).filter({ hasText: "Samira" }).getByRole("button", { name: "Verwijderen" }).click();
      const dialog = page.getByRole("dialog");
      ok((await dialog.innerText()).includes('Profiel "Samira" verwijderen?'), "confirmation names the profile");
      await dialog.getByRole("button", { name: "Verwijderen" }).click();
      await eventually(async () => (await cards(page).count()) === 1, "deleted");
      equal((await bridge.invoke("list_persons")).value.length, 1, "backend holds one profile");
    },
  },
  {
    name: "the last profile is refused with its mapped text",
    async run({ page, url, bridge }) {
      const other = (await bridge.invoke("create_person", { name: "Tijdelijk" })).value;
      await openProfiles(page, url, bridge);
      await eventually(async () => (await cards(page).count()) === 2, "two cards");
      // Another window removes one profile; this list is now stale and offers Delete on the last one.
      ok((await bridge.invoke("delete_person", { id: other.id })).ok, "deleted behind the page's back");
      const me = cards(page).filter({ hasText: "Me" });
      await me.getByRole("button", { name: "Verwijderen" }).click();
      await page.getByRole("dialog").getByRole("button", { name: "Verwijderen" }).click();
      await eventually(
        async () => (await me.getByRole("alert").count()) === 1 && (await me.getByRole("alert").innerText()),
        "mapped text shown",
      ).then((text) => equal(text, "Het laatste profiel kan niet worden verwijderd.", "mapped text"));
    },
  },
];

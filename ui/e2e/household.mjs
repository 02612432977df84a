// What the household journeys share: two profiles with a joint account and a category, the planner's sharing
// dialog, and the settlement screen.
import { eventually, ok, skipWizard } from "./assert.mjs";

const now = new Date();
export const YEAR = now.getFullYear();
export const MM = String(now.getMonth() + 1).padStart(2, "0");

export async function household(bridge) {
  await skipWizard(bridge);
  const bram = (await bridge.invoke("create_person", { name: "Bram" })).value;
  const joint = await bridge.invoke("create_account", { personId: 1, name: "Gezamenlijk", bankName: "ING", accountType: "current" });
  ok(joint.ok, `joint account: ${JSON.stringify(joint.error)}`);
  ok((await bridge.invoke("link_account_to_profile", { personId: bram.id, accountId: joint.value.id, includeInBudget: true })).ok, "shared");
  const category = await bridge.invoke("create_category", {
    personId: 1,
    name: "Huishouden",
    flowTypeGroup: "outflow",
    scope: "personal",
    splitRatio: 1,
    sortOrder: null,
    color: null,
  });
  ok(category.ok, `category: ${JSON.stringify(category.error)}`);
  return { bram, joint: joint.value.id, category: category.value.id };
}

export async function open(page, url, label) {
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await page.locator("aside nav button", { hasText: label }).click();
}

/** Marks the category shared through the planner's category management, with the paying profile's share. */
export async function shareInPlanner(page, url, percent) {
  await open(page, url, "Planner");
  await page.getByRole("button", { name: /Bewerken/ }).click();
  const row = page.locator('[data-testid="category-row"][data-category="Huishouden"]');
  await row.hover();
  await row.getByRole("button", { name: "Delen van Huishouden" }).click();
  const dialog = page.getByRole("dialog", { name: "Delen van \u201cHuishouden\u201d" });
  await dialog.getByRole("radio", { name: "Gedeeld" }).click();
  await dialog.getByLabel(/Deel van het profiel dat betaalt/).fill(String(percent));
  return dialog;
}

export async function openSettlement(page, url) {
  await open(page, url, "Verrekening");
  await page.getByTestId("settlement").waitFor();
}


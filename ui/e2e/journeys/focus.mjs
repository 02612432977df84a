// Where the focus lands after each action: a table of actions, each done in the real page against the real backend,
// with the element that must hold the focus afterwards (never the page's start).
import { eventually, ok } from "../assert.mjs";
import { focusedText } from "../keys.mjs";
import { openIn, seedHousehold, show, SCREENS } from "../screens.mjs";

const screenOf = (id) => SCREENS.find((s) => s.id === id);
const view = (page) => page.locator('main > [data-view]:not([style*="none"])');

const ACTIONS = [
  {
    name: "saving a new transaction",
    screen: "transactions",
    async act(page) {
      await view(page).getByRole("button", { name: "+ Toevoegen", exact: true }).click();
      const form = page.getByTestId("transaction-form");
      await form.getByLabel("Rekening").selectOption({ index: 1 });
      await form.getByLabel("Bedrag (€)").fill("12,34");
      await form.getByLabel("Tegenpartij").fill("Focusbakker");
      await form.getByRole("button", { name: "Toevoegen", exact: true }).click();
      await form.waitFor({ state: "detached" });
    },
    // The saved row, found by what it shows.
    lands: () => document.activeElement?.matches('[data-testid="transaction-row"]') && document.activeElement.textContent.includes("Focusbakker"),
  },
  {
    name: "making a restore point",
    screen: "settings",
    async act(page) {
      await view(page).getByRole("button", { name: "Herstelpunt maken" }).click();
      await eventually(async () => (await view(page).getByRole("button", { name: "Herstelpunt maken" }).getAttribute("aria-disabled")) === "false", "made");
    },
    lands: () => document.activeElement?.textContent?.trim() === "Herstelpunt maken",
  },
  {
    name: "closing the catch-up by Escape",
    screen: "recurring",
    async act(page) {
      await view(page).getByRole("button", { name: "Achterstand inhalen" }).click();
      await page.getByRole("dialog").waitFor();
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
    },
    lands: () => document.activeElement?.textContent?.trim() === "Achterstand inhalen",
  },
  {
    name: "running the catch-up",
    screen: "recurring",
    async act(page) {
      await view(page).getByRole("button", { name: "Achterstand inhalen" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByRole("button", { name: "Bevestigen en aanmaken" }).click();
      await dialog.waitFor({ state: "detached" });
    },
    lands: () => document.activeElement?.textContent?.trim() === "Achterstand inhalen",
  },
  {
    name: "closing the category-sharing dialog",
    screen: "planner",
    async act(page) {
      await view(page).locator("button[aria-pressed]", { hasText: "Bewerken" }).click();
      const row = page.locator('[data-testid="category-row"][data-category="Huishoudelijke uitgaven"]');
      await row.hover();
      await row.getByRole("button", { name: "Delen van Huishoudelijke uitgaven" }).focus();
      await page.keyboard.press("Enter");
      await page.getByRole("dialog").waitFor();
      await page.mouse.move(0, 0);
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
    },
    lands: () => document.activeElement?.getAttribute("aria-label") === "Delen van Huishoudelijke uitgaven",
  },
  {
    name: "Escape in the profile menu",
    screen: "overview",
    async act(page) {
      await page.getByTestId("profile-button").focus();
      await page.keyboard.press("Enter");
      await page.getByRole("menu").waitFor();
      await page.keyboard.press("Escape");
    },
    lands: () => document.activeElement?.getAttribute("data-testid") === "profile-button",
  },
];

export const tests = [
  {
    name: "the focus lands where the person is after each action",
    async run({ page, url, bridge, log }) {
      const { pay } = await seedHousehold(bridge);
      // An item the catch-up offers: two months of it are due.
      const now = new Date();
      const start = new Date(now.getFullYear(), now.getMonth() - 1, 1);
      const made = await bridge.invoke("create_recurring", {
        personId: 1, name: "Sportschool", flowType: "outflow", categoryId: 4, amount: 3500, billingCycle: "monthly", billingDay: 1,
        startDate: `${start.getFullYear()}-${String(start.getMonth() + 1).padStart(2, "0")}-01`, endDate: null, accountId: pay.id, autoCreate: true,
      });
      ok(made.ok, `recurring item: ${JSON.stringify(made.error)}`);
      await openIn(page, url, bridge, "nl", "light");
      const wrong = [];
      for (const action of ACTIONS) {
        await show(page, screenOf(action.screen), "nl");
        await action.act(page);
        try {
          await eventually(() => page.evaluate(action.lands), action.name, 3000);
          log(`       focus after ${action.name}: ${await focusedText(page)}`);
        } catch {
          wrong.push(`${action.name}: the focus is on ${await focusedText(page)}`);
        }
      }
      ok(wrong.length === 0, `the focus went astray:\n${wrong.join("\n")}`);
    },
  },
];

// A category marked shared in the planner's category management, a cost booked on it from the paying profile's own
// account, and the settlement screen showing its split, against the real backend. (A cost from the joint account
// comes from the common pot and settles no one; the joint-month journey shows that.)
import { equal, ok, shootThemes } from "../assert.mjs";
import { MM, YEAR, household, openSettlement, shareInPlanner } from "../household.mjs";

export const tests = [
  {
    name: "a category marked shared in the planner splits what is booked on it from an own account",
    async run({ page, url, bridge, artefacts }) {
      const home = await household(bridge);
      const dialog = await shareInPlanner(page, url, 60);
      await shootThemes(page, artefacts, "planner-category-sharing-nl");
      await dialog.getByRole("button", { name: "Opslaan" }).click();
      await dialog.waitFor({ state: "detached" });
      const stored = (await bridge.invoke("list_categories", { personId: 1 })).value.find((c) => c.name === "Huishouden");
      equal([stored.scope, stored.split_ratio], ["shared", 0.6], "stored as shared");
      await page.locator('[data-category="Huishouden"] [data-testid="shared-badge"]').waitFor();
      ok((await page.locator('[data-category="Huishouden"] [data-testid="shared-badge"]').innerText()).includes("Gedeeld 60%"), "badge");

      const own = await bridge.invoke("create_account", { personId: 1, name: "Betaal Me", bankName: "ING", accountType: "current" });
      ok(own.ok, `own account: ${JSON.stringify(own.error)}`);
      const booked = await bridge.invoke("create_transaction", {
        cmd: {
          person_id: 1,
          account_id: own.value.id,
          date: `${YEAR}-${MM}-02`,
          flow_type: "outflow",
          category_id: home.category,
          amount: 10000,
          description: "Boodschappen",
          counterparty: null,
          is_refund: false,
          allow_before_start: true,
        },
      });
      ok(booked.ok, `booked: ${JSON.stringify(booked.error)}`);
      await openSettlement(page, url);
      await page.getByTestId("shared-item").first().waitFor();
      const rows = await page.getByTestId("shared-item").allInnerTexts();
      equal(rows.length, 1, "one shared row");
      ok(rows[0].includes("Boodschappen") && rows[0].includes("60/40 verdeling") && rows[0].includes("€100,00"), `row: ${rows[0]}`);
      await page.getByTestId("settlement-sentence").waitFor();
      // Anna paid 100,00 of which 60,00 is her share: the other profile owes her 40,00.
      equal(await page.getByTestId("settlement-sentence").innerText(), "Bram is verschuldigd aan Me €40,00", "the sentence");
      await shootThemes(page, artefacts, "settlement-shared-nl", { fullPage: true });
    },
  },
];

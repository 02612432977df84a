// The commitment block of an expanded transaction against the real backend: link, move, unlink with and without
// automatic linking, a link changed elsewhere meanwhile, and the reasons a transaction cannot be linked.
import { equal, eventually, ok, shootThemes, skipWizard } from "../assert.mjs";

const now = new Date();
const YEAR = now.getFullYear();
const today = `${YEAR}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;

async function openTransactions(page, url, bridge, label = "Transacties") {
  await skipWizard(bridge);
  await page.goto(url);
  await eventually(async () => !["Loading...", "Laden..."].includes(await page.getByTestId("profile-name").innerText()), "page up");
  await page.locator("aside nav button", { hasText: label }).click();
  await page.getByRole("heading", { name: label, exact: true }).waitFor();
}

async function stored(bridge, what, answer) {
  ok(answer.ok, `${what}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

async function setUp(bridge) {
  const account = await stored(bridge, "account", await bridge.invoke("create_account", { personId: 1, name: "Betaal", bankName: "ING", accountType: "current" }));
  const rent = (await bridge.invoke("list_categories", { personId: 1 })).value.find((c) => c.name === "Huur");
  const commitment = async (name, autoLink, amount = 24000, period = "yearly") =>
    (
      await stored(
        bridge,
        name,
        await bridge.invoke("create_commitment", {
          personId: 1,
          name,
          categoryId: rent.id,
          amount,
          period,
          startDate: `${YEAR}-01-01`,
          endDate: null,
          allocationMode: "cadence",
          autoLink,
          recurringItemId: null,
        }),
      )
    ).id;
  const plain = await commitment("Opstalverzekering", false);
  const auto = await commitment("Inboedelverzekering", true);
  // Offered too, with a warning: the payment is not its expected amount.
  await commitment("Gemeentebelasting", false, 5000, "quarterly");
  const spend = async (counterparty, isRefund) =>
    (
      await stored(
        bridge,
        counterparty,
        await bridge.invoke("create_transaction", {
          cmd: {
            person_id: 1,
            account_id: account.id,
            date: today,
            flow_type: "outflow",
            category_id: rent.id,
            amount: 24000,
            description: null,
            counterparty,
            is_refund: isRefund,
            allow_before_start: true,
          },
        }),
      )
    ).id;
  const payment = await spend("Verzekeraar", false);
  await spend("Teruggave verzekeraar", true);
  return { plain, auto, payment };
}

const linkOf = async (bridge, transactionId) =>
  (await bridge.invoke("transaction_commitment_state", { personId: 1, transactionId })).value.current?.commitment_id ?? null;

async function expand(page, counterparty) {
  const row = page.getByTestId("transaction-row").filter({ hasText: counterparty });
  await row.click();
  const section = page.getByTestId("commitment-section");
  await section.waitFor();
  return section;
}

export const tests = [
  {
    name: "link, move and unlink a payment, with the automatic-link choice and a conflict",
    async run({ page, url, bridge, artefacts }) {
      const { plain, auto, payment } = await setUp(bridge);
      await openTransactions(page, url, bridge);
      const section = await expand(page, /Verzekeraar/);
      await section.getByText("Niet gekoppeld aan een verplichting").waitFor();

      // Link: nothing is chosen at first, then the plain commitment.
      await section.getByRole("button", { name: "Aan een verplichting koppelen" }).click();
      let dialog = page.getByRole("dialog", { name: "Betaling aan een verplichting koppelen" });
      equal(await dialog.getByRole("radio").count(), 3, "every commitment of the category offered");
      equal(
        await dialog.getByRole("radio", { name: /Gemeentebelasting/ }).getByTestId("commitment-option-warnings").innerText(),
        "Bedrag wijkt af van de verwachte €50,00",
        "the amount warning",
      );
      ok(await dialog.getByRole("button", { name: "Betaling koppelen" }).isDisabled(), "nothing chosen yet");
      await dialog.getByRole("radio", { name: /Opstalverzekering/ }).click();
      await shootThemes(page, artefacts, "commitment-link-nl");
      await dialog.getByRole("button", { name: "Betaling koppelen" }).click();
      await dialog.waitFor({ state: "detached" });
      await eventually(async () => (await section.getByTestId("commitment-current").innerText()) === "Opstalverzekering", "linked");
      ok((await section.innerText()).includes("€240,00 · Jaarlijks"), "amount and period");
      equal(await linkOf(bridge, payment), plain, "stored link");

      // Move: the current one is marked and cannot be chosen again.
      await section.getByRole("button", { name: "Wijzigen" }).click();
      dialog = page.getByRole("dialog", { name: "Betaling aan een verplichting koppelen" });
      await dialog.getByRole("radio", { name: /Opstalverzekering.*huidig/ }).click();
      ok(await dialog.getByRole("button", { name: "Betaling koppelen" }).isDisabled(), "the current one keeps the button disabled");
      await dialog.getByRole("radio", { name: /Inboedelverzekering/ }).click();
      await dialog.getByRole("button", { name: "Betaling verplaatsen van Opstalverzekering naar Inboedelverzekering" }).click();
      await dialog.waitFor({ state: "detached" });
      await eventually(async () => (await section.getByTestId("commitment-current").innerText()) === "Inboedelverzekering", "moved");
      equal(await linkOf(bridge, payment), auto, "stored move");

      // Unlinking from an automatically linking commitment offers the three-way choice.
      await section.getByRole("button", { name: "Ontkoppelen" }).click();
      dialog = page.getByRole("dialog", { name: "Deze betaling ontkoppelen?" });
      await dialog.getByText('Deze transactie is gekoppeld aan "Inboedelverzekering".').waitFor();
      await shootThemes(page, artefacts, "commitment-unlink-auto-nl");
      await dialog.getByRole("button", { name: "Ontkoppelen en niet meer automatisch koppelen" }).click();
      await dialog.waitFor({ state: "detached" });
      await section.getByText("Niet gekoppeld aan een verplichting").waitFor();
      equal(bridge.commandsNamed("unlink_transaction_commitment").at(-1).args, { personId: 1, transactionId: payment, expectedCommitmentId: auto, ignore: true }, "ignore sent");

      // A plain commitment asks a plain confirmation and sends ignore false.
      await section.getByRole("button", { name: "Aan een verplichting koppelen" }).click();
      dialog = page.getByRole("dialog", { name: "Betaling aan een verplichting koppelen" });
      await dialog.getByRole("radio", { name: /Opstalverzekering/ }).click();
      await dialog.getByRole("button", { name: "Betaling koppelen" }).click();
      await section.getByTestId("commitment-current").filter({ hasText: "Opstalverzekering" }).waitFor();
      await section.getByRole("button", { name: "Ontkoppelen" }).click();
      const ask = page.getByRole("dialog", { name: "Ontkoppelen" });
      await ask.getByText('Deze betaling ontkoppelen van "Opstalverzekering"?').waitFor();
      await ask.getByRole("button", { name: "Bevestigen" }).click();
      await section.getByText("Niet gekoppeld aan een verplichting").waitFor();
      equal(bridge.commandsNamed("unlink_transaction_commitment").at(-1).args.ignore, false, "plain unlink");

      // The link changes elsewhere after the block was read: the block says so and shows the new link.
      await section.getByRole("button", { name: "Aan een verplichting koppelen" }).click();
      dialog = page.getByRole("dialog", { name: "Betaling aan een verplichting koppelen" });
      await dialog.getByRole("radio", { name: /Opstalverzekering/ }).click();
      const elsewhere = await bridge.invoke("link_transaction_commitment", { personId: 1, transactionId: payment, newCommitmentId: auto, expectedCurrentCommitmentId: null });
      ok(elsewhere.ok, `linked elsewhere: ${JSON.stringify(elsewhere.error)}`);
      await dialog.getByRole("button", { name: "Betaling koppelen" }).click();
      await dialog.waitFor({ state: "detached" });
      equal(
        await section.getByRole("alert").innerText(),
        "Deze koppeling is intussen elders gewijzigd — de huidige stand is opnieuw geladen.",
        "the conflict text",
      );
      await eventually(async () => (await section.getByTestId("commitment-current").innerText()) === "Inboedelverzekering", "the new link shown");
      equal(await linkOf(bridge, payment), auto, "the other change stands");
      await shootThemes(page, artefacts, "commitment-conflict-nl");
    },
  },
  {
    name: "a refund cannot be linked; the English block and dialogs",
    async run({ page, url, bridge, artefacts }) {
      await bridge.invoke("update_setting", { key: "language", value: "en" });
      await openTransactions(page, url, bridge, "Transactions");
      let section = await expand(page, "Teruggave verzekeraar");
      await section.getByText("A refund is money back, not an obligation payment — it cannot be linked to a commitment").waitFor();
      equal(await section.getByRole("button").count(), 0, "no link button for a refund");
      await page.getByTestId("transaction-row").filter({ hasText: "Teruggave verzekeraar" }).click();

      section = await expand(page, /Verzekeraar/);
      await section.getByTestId("commitment-current").filter({ hasText: "Inboedelverzekering" }).waitFor();
      await shootThemes(page, artefacts, "commitment-section-en");
      await section.getByRole("button", { name: "Change" }).click();
      const dialog = page.getByRole("dialog", { name: "Link payment to a commitment" });
      await dialog.getByRole("radio", { name: /Opstalverzekering/ }).click();
      await dialog.getByRole("button", { name: "Move payment from Inboedelverzekering to Opstalverzekering" }).waitFor();
      await shootThemes(page, artefacts, "commitment-move-en");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await section.getByRole("button", { name: "Unlink" }).click();
      await page.getByRole("dialog", { name: "Unlink this payment?" }).waitFor();
      await shootThemes(page, artefacts, "commitment-unlink-auto-en");
      await page.getByRole("button", { name: "Cancel" }).click();
      await bridge.invoke("update_setting", { key: "language", value: "nl" });
    },
  },
];

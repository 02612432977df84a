// The settlement screen against a fake backend: joint rows marked once, the summary from the balances, and a fresh
// load on every change of the ledger.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PersonBalance, SettlementItem } from "../../commands";
import { answerer } from "../../test/answer";
import { flush } from "../../test/fakeBackend";
import { backend, handlers } from "../../test/shell";
import { useSettingsStore } from "../../stores/settings";
import { SettlementScreen } from "./SettlementScreen";

vi.mock("../../shell", () => import("../../test/shell"));

const answer = answerer(backend);

const balance = (person_id: number, person_name: string, total_paid: number, fair_share: number): PersonBalance => ({
  person_id,
  person_name,
  total_paid,
  fair_share,
  balance: total_paid - fair_share,
});

const item = (id: number, over: Partial<SettlementItem>): SettlementItem => ({
  transaction_id: id,
  date: "2025-03-04",
  description: null,
  category_name: "Huur",
  payer_person_id: 1,
  payer_name: "Anna",
  full_amount: 10000,
  split_ratio: 0.5,
  payer_share: 5000,
  other_share: 5000,
  paid_from_account: null,
  counterparty: null,
  shares: [
    { person_id: 1, share: 5000 },
    { person_id: 2, share: 5000 },
  ],
  ...over,
});

const jointRent = item(1, { counterparty: "Woonstede", description: "Huur maart", full_amount: 115000, paid_from_account: "Gezamenlijk" });
const ownEnergy = item(2, {
  description: "Termijn maart",
  category_name: "Energie",
  full_amount: 9800,
  split_ratio: 0.7,
  payer_share: 6860,
  other_share: 2940,
  shares: [
    { person_id: 1, share: 6860 },
    { person_id: 2, share: 2940 },
  ],
});

async function shown(language: string, balances: PersonBalance[], items: SettlementItem[]) {
  act(() => useSettingsStore.setState({ values: { language }, loaded: true }));
  render(<SettlementScreen />);
  await answer("get_settlements", balances);
  await answer("get_settlement_items", items);
}

afterEach(() => {
  backend.calls.length = 0;
  handlers.clear();
});

describe("the settlement screen", () => {
  it.each([
    ["en", "Bram owes Anna €29,40", "From Gezamenlijk", "Paid by Anna"],
    ["nl", "Bram is verschuldigd aan Anna €29,40", "Van Gezamenlijk", "Betaald door Anna"],
  ])("marks a joint row once and takes the sentence from the own-account balances (%s)", async (language, sentence, from, paidBy) => {
    await shown(language, [balance(1, "Anna", 9800, 6860), balance(2, "Bram", 0, 2940)], [jointRent, ownEnergy]);
    expect(screen.getByTestId("settlement-sentence").textContent).toBe(sentence);
    const rows = screen.getAllByTestId("shared-item");
    expect(rows).toHaveLength(2);
    // Named by the counterparty when there is one, else by the description.
    expect(rows[0]!.textContent).toContain("Woonstede");
    expect(rows[0]!.textContent).not.toContain("Huur maart");
    expect(screen.getAllByTestId("shared-item-payer").map((p) => p.textContent)).toEqual([`Huur · ${from}`, `Energie · ${paidBy}`]);
    expect(rows[0]!.dataset.joint).toBe("true");
    expect(rows[1]!.textContent).toContain("Termijn maart");
    expect(screen.getByTestId("joint-note")).toBeTruthy();
  });

  it.each([
    ["en", "Lotte owes Anna €30,00 and Bram owes Anna €10,00", "Anna 45% · Bram 45% · Lotte 10%"],
    ["nl", "Lotte is verschuldigd aan Anna €30,00 en Bram is verschuldigd aan Anna €10,00", "Anna 45% · Bram 45% · Lotte 10%"],
  ])("names every profile that owes or is owed in a household of three, with each row's sharers (%s)", async (language, sentence, names) => {
    const groceries = item(3, {
      category_name: "Boodschappen",
      full_amount: 10000,
      split_ratio: 0.45,
      payer_share: 4500,
      other_share: 5500,
      shares: [
        { person_id: 1, share: 4500 },
        { person_id: 2, share: 4500 },
        { person_id: 3, share: 1000 },
      ],
    });
    const energy = item(4, {
      category_name: "Energie",
      payer_person_id: 2,
      payer_name: "Bram",
      full_amount: 2000,
      split_ratio: 0.4,
      payer_share: 800,
      other_share: 1200,
      shares: [
        { person_id: 1, share: 1200 },
        { person_id: 2, share: 800 },
      ],
    });
    await shown(language, [balance(1, "Anna", 10000, 6000), balance(2, "Bram", 0, 1000), balance(3, "Lotte", 0, 3000)], [groceries, energy]);
    expect(screen.getByTestId("settlement-sentence").textContent).toBe(sentence);
    const splits = screen.getAllByTestId("shared-item-split");
    expect(splits.map((s) => s.textContent)).toEqual([`45/45/10 ${language === "en" ? "split" : "verdeling"}`, `40/60 ${language === "en" ? "split" : "verdeling"}`]);
    expect(splits[0]!.title).toBe(names);
    expect(splits[1]!.title).toBe("Bram 40% · Anna 60%");
  });

  it.each([
    ["en", [jointRent], "Every shared cost this month was paid from a joint account, so nobody owes anyone anything."],
    ["nl", [jointRent], "Alle gedeelde kosten van deze maand zijn van een gezamenlijke rekening betaald, dus niemand is iemand iets verschuldigd."],
    ["en", [], "Nobody owes anyone anything this month."],
    ["nl", [], "Niemand is deze maand iemand iets verschuldigd."],
  ])("says that nothing is owed when the balances are even (%s, %j)", async (language, items, text) => {
    await shown(language, [balance(1, "Anna", 0, 0), balance(2, "Bram", 0, 0)], items);
    expect(screen.queryByTestId("settlement-sentence")).toBeNull();
    expect(screen.getByTestId("nothing-owed").textContent).toBe(text);
  });

  it("shows another month only once both of its answers are there, whichever comes first", async () => {
    const owed = [balance(1, "Anna", 9800, 6860), balance(2, "Bram", 0, 2940)];
    const even = [balance(1, "Anna", 0, 0), balance(2, "Bram", 0, 0)];
    await shown("en", owed, [jointRent, ownEnergy]);
    const months: [first: "get_settlements" | "get_settlement_items", balances: PersonBalance[], items: SettlementItem[]][] = [
      ["get_settlements", even, [jointRent]],
      ["get_settlement_items", owed, [jointRent, ownEnergy]],
    ];
    for (const [first, balances, items] of months) {
      const before = screen.getByTestId("settlement-summary").textContent;
      const rowsBefore = screen.getAllByTestId("shared-item").length;
      fireEvent.click(screen.getByRole("button", { name: "Previous month" }));
      await answer(first, first === "get_settlements" ? balances : items);
      // The month before stays whole, its summary with its rows, until the other answer comes.
      expect(screen.getByTestId("settlement-summary").textContent).toBe(before);
      expect(screen.getAllByTestId("shared-item")).toHaveLength(rowsBefore);
      if (first === "get_settlements") await answer("get_settlement_items", items);
      else await answer("get_settlements", balances);
      expect(screen.getAllByTestId("shared-item")).toHaveLength(items.length);
    }
    expect(screen.getByTestId("settlement-sentence").textContent).toBe("Bram owes Anna €29,40");
  });

  it.each(["transactions:created", "transactions:updated", "transactions:deleted", "categories:changed", "accounts:changed"])(
    "loads the month again on %s",
    async (event) => {
      await shown("en", [balance(1, "Anna", 0, 0), balance(2, "Bram", 0, 0)], []);
      expect(screen.getByTestId("nothing-owed")).toBeTruthy();
      await act(async () => {
        handlers.get(event)?.forEach((h) => h());
        await flush();
      });
      await answer("get_settlements", [balance(1, "Anna", 9800, 6860), balance(2, "Bram", 0, 2940)]);
      await answer("get_settlement_items", [ownEnergy]);
      expect(screen.getByTestId("settlement-sentence").textContent).toBe("Bram owes Anna €29,40");
    },
  );
});

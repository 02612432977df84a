import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../test/fakeBackend";
import { backend, handlers } from "../test/shell";
import { ShownContext } from "../lib/query";
import { usePersonStore } from "../stores/persons";
import { useTransactionStore } from "../stores/transactions";
import { createActiveAccount, useAccounts } from "./accounts";
import { createCategory } from "../commands";
import { afterCategoryWrite, categoryWrites, useCategories } from "./categories";
import { sumYearlyTotals, transactionWrites, useShownPeriod, type ShownPeriod } from "./transactions";

vi.mock("../shell", () => import("../test/shell"));

const food = { name: "Food", flowTypeGroup: "outflow", scope: "personal", splitRatio: 1, sortOrder: null, color: null };
const totals = (income: number) => ({ income, expenses: 0, savings: 0, debt_payments: 0 });
const emit = (event: string) => handlers.get(event)?.forEach((h) => h());
const pending = () => backend.calls.map((c) => c.cmd).sort();
const answerAll = async () => {
  for (const c of backend.calls.splice(0)) c.resolve(c.cmd === "get_monthly_totals" ? totals(0) : c.cmd === "get_yearly_totals" ? { year: 2025, months: [] } : []);
  await act(flush);
};

let period: ShownPeriod | null = null;
function Reader() {
  period = useShownPeriod();
  useCategories();
  useAccounts();
  return null;
}

beforeEach(() => {
  backend.calls.length = 0;
  period = null;
  usePersonStore.setState({ activePersonId: 1 });
  useTransactionStore.setState({ yearView: false, year: 2025, month: 1 });
});

async function mounted(shown = true) {
  render(
    <ShownContext.Provider value={shown}>
      <Reader />
    </ShownContext.Provider>,
  );
  await act(flush);
}

describe("a write loads what it made stale once", () => {
  // The backend tells of the change before it answers the write: the load that event starts is the write's too.
  const cases: { name: string; write: () => Promise<unknown>; command: string; events: string[]; loads: string[] }[] = [
    { name: "creating a transaction", write: () => transactionWrites.create({} as never), command: "create_transaction", events: ["transactions:created"], loads: ["get_monthly_totals", "list_transactions"] },
    { name: "updating a transaction", write: () => transactionWrites.update({} as never), command: "update_transaction", events: ["transactions:updated"], loads: ["get_monthly_totals", "list_transactions"] },
    { name: "deleting a transaction", write: () => transactionWrites.delete(4), command: "delete_transaction", events: ["transactions:deleted"], loads: ["get_monthly_totals", "list_transactions"] },
    { name: "creating a category", write: () => categoryWrites.create(food), command: "create_category", events: ["categories:changed"], loads: ["list_categories"] },
    { name: "deleting a category", write: () => categoryWrites.delete(7), command: "delete_category", events: ["categories:changed"], loads: ["list_categories"] },
    { name: "creating an account", write: () => createActiveAccount("Joint", "", "current"), command: "create_account", events: ["accounts:changed"], loads: ["list_accounts"] },
    // Two events that name the same answers load it once.
    { name: "a write with two events", write: () => transactionWrites.update({} as never), command: "update_transaction", events: ["transactions:updated", "transactions:created"], loads: ["get_monthly_totals", "list_transactions"] },
    // Without an event the write loads what it made stale itself.
    { name: "a write whose event does not come", write: () => categoryWrites.update({ id: 7, ...food }), command: "update_category", events: [], loads: ["list_categories"] },
  ];

  it.each(cases)("$name", async ({ write, command, events, loads }) => {
    await mounted();
    await answerAll();
    const written = write();
    await flush();
    const call = backend.take(command);
    events.forEach(emit);
    call.resolve({ id: 7 });
    await act(flush);
    expect(pending()).toEqual(loads);
    await answerAll();
    await written;
    expect(backend.calls).toHaveLength(0);
  });

  // A load that an event of the first command started may not see the second: the second's event loads again.
  it("a write of two commands loads after each of their events, and once more only for the second", async () => {
    await mounted();
    await answerAll();
    const written = afterCategoryWrite(async () => {
      await createCategory({ personId: 1, ...food, name: "Food" });
      await createCategory({ personId: 1, ...food, name: "Rent" });
    });
    for (const round of [1, 2]) {
      await flush();
      const call = backend.take("create_category");
      emit("categories:changed");
      call.resolve({ id: round });
      await act(flush);
      expect(pending().filter((cmd) => cmd === "list_categories")).toEqual(["list_categories"]);
      await act(async () => {
        backend.take("list_categories").resolve([]);
        await flush();
      });
    }
    await written;
    expect(backend.calls).toHaveLength(0);
  });

  it("a failed write loads nothing", async () => {
    await mounted();
    await answerAll();
    const written = categoryWrites.delete(7);
    await flush();
    backend.take("delete_category").reject({ kind: "validation", code: null, message: "x" });
    await expect(written).rejects.toMatchObject({ kind: "validation" });
    await act(flush);
    expect(backend.calls).toHaveLength(0);
  });
});

describe("a hidden screen", () => {
  it("loads nothing on a change until it is shown again, then what went stale once", async () => {
    const view = render(
      <ShownContext.Provider value={true}>
        <Reader />
      </ShownContext.Provider>,
    );
    await act(flush);
    await answerAll();
    view.rerender(
      <ShownContext.Provider value={false}>
        <Reader />
      </ShownContext.Provider>,
    );
    emit("transactions:created");
    emit("categories:changed");
    await act(flush);
    expect(backend.calls).toHaveLength(0);
    view.rerender(
      <ShownContext.Provider value={true}>
        <Reader />
      </ShownContext.Provider>,
    );
    await act(flush);
    expect(pending()).toEqual(["get_monthly_totals", "list_categories", "list_transactions"]);
  });
});

describe("the shown period", () => {
  it("a later month's answer shows, whatever order the answers come in", async () => {
    await mounted();
    await answerAll();
    act(() => useTransactionStore.getState().setMonth(2025, 3));
    await act(flush);
    act(() => useTransactionStore.getState().setMonth(2025, 4));
    await act(flush);
    const march = backend.calls.filter((c) => c.args?.month === 3);
    const april = backend.calls.filter((c) => c.args?.month === 4);
    backend.calls.length = 0;
    for (const c of april) c.resolve(c.cmd === "list_transactions" ? [{ id: 4 }] : totals(4));
    await act(flush);
    for (const c of march) c.resolve(c.cmd === "list_transactions" ? [{ id: 3 }] : totals(3));
    await act(flush);
    expect(period?.transactions).toEqual([{ id: 4 }]);
    expect(period?.totals).toEqual(totals(4));
  });

  it("a year view sums the twelve monthly totals", async () => {
    act(() => useTransactionStore.getState().setYearView(2024));
    await mounted();
    expect(pending()).toEqual(["get_yearly_totals", "list_accounts", "list_categories", "list_transactions_year"]);
    const months = Array.from({ length: 12 }, (_, i) => ({ ...totals(i === 2 || i === 5 || i === 11 ? 1000 : 0), month: i + 1, expenses: 10, savings: 1, debt_payments: 2 }));
    backend.take("get_yearly_totals").resolve({ year: 2024, months });
    backend.take("list_transactions_year").resolve([]);
    await act(flush);
    expect(period?.totals).toEqual({ income: 3000, expenses: 120, savings: 12, debt_payments: 24 });
    expect(sumYearlyTotals({ year: 2024, months: [] })).toEqual(totals(0));
  });
});

import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeBackend, flush } from "../../test/fakeBackend";
import { answerer } from "../../test/answer";

const backend = createFakeBackend();
vi.mock("../../shell", () => ({
  invoke: (cmd: string, args?: Record<string, unknown>) => backend.invoke(cmd, args),
  listen: () => Promise.resolve(() => {}),
}));

const { TransactionsScreen } = await import("./TransactionsScreen");
const { ConfirmProvider } = await import("../../components/ConfirmProvider");
const { useAccountStore } = await import("../../stores/accounts");
const { useCategoryStore } = await import("../../stores/categories");
const { usePersonStore } = await import("../../stores/persons");
const { useTransactionStore } = await import("../../stores/transactions");

vi.setConfig({ testTimeout: 30_000 });

const answer = answerer(backend);

const count = (cmd: string) => backend.calls.filter((c) => c.cmd === cmd).length;
const summary = (tag_id: number, tag_name: string) => ({ tag_id, tag_name, tag_color: null, spent: 4000, received: 1000, savings: 0, debt_payments: 0, transaction_count: 2 });

function setUp() {
  act(() => {
    usePersonStore.setState({ persons: [{ id: 1, name: "Me", is_primary: true, planning_start_year: null }], activePersonId: 1 });
    useCategoryStore.setState({ categories: [], loaded: true });
    useAccountStore.setState({ accounts: [], loaded: true });
    useTransactionStore.setState({ transactions: [], loaded: true, year: 2025, month: 3, yearView: false });
  });
  render(
    <ConfirmProvider>
      <TransactionsScreen />
    </ConfirmProvider>,
  );
}

afterEach(() => {
  backend.calls.length = 0;
});

describe("TransactionsScreen", () => {
  it("a change of period loads the year once, showing the loading text until it is in", async () => {
    setUp();
    await answer("list_tags", []);
    act(() => useTransactionStore.getState().setYearView(2025));
    await act(flush);
    expect(count("list_transactions_year")).toBe(1);
    expect(screen.getByTestId("transaction-list").textContent).toBe("Loading...");
    await answer("list_transactions_year", []);
    await answer("get_yearly_totals", { year: 2025, months: [] });
    expect(count("list_transactions_year")).toBe(0);
    expect(screen.getByTestId("transaction-list").textContent).toBe("No transactions this month.");
  });

  it("the tags tab reads a tag's transactions once until the next reload", async () => {
    setUp();
    await answer("list_tags", []);
    fireEvent.click(screen.getByRole("tab", { name: "Tags" }));
    await answer("list_tags", [{ id: 7, name: "Trip", color: null }]);
    await answer("list_tag_summaries", [summary(7, "Trip")]);
    expect(screen.getByTestId("tag-card").textContent).toContain("−€30,00");

    const header = () => screen.getByRole("button", { name: /Trip/ });
    fireEvent.click(header());
    expect(screen.getByTestId("tag-transactions").textContent).toBe("Loading...");
    await answer("get_tag_transactions", []);
    expect(screen.getByTestId("tag-transactions").textContent).toBe("No transactions for this tag.");
    fireEvent.click(header());
    fireEvent.click(header());
    await act(flush);
    expect(count("get_tag_transactions")).toBe(0);

    // A rename reloads the lists and empties the cache: the expanded tag is read again.
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    fireEvent.change(screen.getByLabelText("Tag name"), { target: { value: "Trip 2" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    const update = backend.take("update_tag");
    expect(update.args).toEqual({ id: 7, name: "Trip 2", color: "#d4726a" });
    await act(async () => {
      update.resolve(null);
      await flush();
    });
    await answer("list_tags", [{ id: 7, name: "Trip 2", color: null }]);
    await answer("list_tag_summaries", [summary(7, "Trip 2")]);
    expect(count("get_tag_transactions")).toBe(1);
  });
});

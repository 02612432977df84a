import { seedAnswer } from "../../test/cache";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { answerer } from "../../test/answer";
import { backend } from "../../test/shell";
import { account, renderTransactionsScreen, rent, stored as storedRent } from "./testing";
import { useTransactionStore } from "../../stores/transactions";

vi.mock("../../shell", () => import("../../test/shell"));

vi.setConfig({ testTimeout: 30_000 });

const answer = answerer(backend);

const count = (cmd: string) => backend.calls.filter((c) => c.cmd === cmd).length;
const summary = (tag_id: number, tag_name: string) => ({ tag_id, tag_name, tag_color: null, spent: 4000, received: 1000, savings: 0, debt_payments: 0, transaction_count: 2 });

const setUp = () => renderTransactionsScreen();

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
    // The profile's tags are read once, for the list and the tags tab alike.
    await answer("list_tags", [{ id: 7, name: "Trip", color: null }]);
    fireEvent.click(screen.getByRole("tab", { name: "Tags" }));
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

    // A rename makes the lists and the tag's transactions stale: the expanded tag is read again.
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

describe("saving from the form", () => {
  const stored = { ...storedRent, counterparty: "Landlord" };
  const refusal = { kind: "validation", code: null, message: "FOREIGN KEY constraint failed" };

  function setUpWith(transactions: unknown[]) {
    setUp();
    act(() => {
      seedAnswer("list_persons", {}, [{ id: 1, name: "Me", is_primary: true, planning_start_year: 2025 }]);
      seedAnswer("list_categories", { personId: 1 }, [rent] as never);
      seedAnswer("list_accounts", { personId: 1 }, [account] as never);
      const { year, month } = useTransactionStore.getState();
      seedAnswer("list_transactions", { personId: 1, year, month }, transactions as never);
      seedAnswer("get_monthly_totals", { personId: 1, year, month }, { income: 0, expenses: 0, savings: 0, debt_payments: 0 });
    });
  }

  /** Adds a transaction dated before the start year, and asks to extend the year when the backend refuses it. */
  async function addBeforeStartYear() {
    setUpWith([]);
    await answer("list_tags", []);
    fireEvent.click(screen.getByRole("button", { name: "+ Add" }));
    fireEvent.change(screen.getByLabelText("Date"), { target: { value: "2020-05-01" } });
    fireEvent.change(screen.getByLabelText(/Amount/), { target: { value: "12,50" } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await answer("check_manual_duplicates", []);
    await answer("create_transaction", { kind: "before_start_year", code: null, message: "before start" }, true);
    fireEvent.click(screen.getByRole("button", { name: "Extend to 2020 & save" }));
  }

  /** Opens the stored transaction in the form, which then asks for its tags. */
  async function editStored() {
    setUpWith([stored]);
    await answer("list_tags", []);
    await answer("batch_transaction_tags", {});
    fireEvent.click(screen.getByTestId("transaction-row"));
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
  }

  it("keeps the start-year dialog until the save after the extension answers, and shows its failure", async () => {
    await addBeforeStartYear();
    await answer("extend_planning_start_year", null);
    await answer("list_persons", [{ id: 1, name: "Me", is_primary: true, planning_start_year: 2020 }]);
    await answer("get_settings", { values: {} });
    expect(screen.getByRole("dialog", { name: "Date before your start year" })).toBeTruthy();
    await answer("create_transaction", refusal, true);
    expect(screen.queryByRole("dialog", { name: "Date before your start year" })).toBeNull();
    expect(screen.getByText("Please check the entered values and try again.")).toBeTruthy();
  });

  it("shows a refused extension in the start-year dialog", async () => {
    await addBeforeStartYear();
    await answer("extend_planning_start_year", { kind: "not_found", code: null, message: "no person" }, true);
    const dialog = screen.getByRole("dialog", { name: "Date before your start year" });
    expect(dialog.textContent).toContain("This item couldn't be found. It may have been removed.");
  });

  it("does not rewrite tags it could not read", async () => {
    await editStored();
    await answer("get_transaction_tags", { kind: "database", code: null, message: "disk I/O error" }, true);
    fireEvent.change(screen.getByLabelText(/Amount/), { target: { value: "13,00" } });
    vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await answer("update_transaction", { ...stored, amount: 1300 });
    await answer("list_transactions", [{ ...stored, amount: 1300 }]);
    await answer("get_monthly_totals", { income: 0, expenses: 1300 });
    expect(count("set_transaction_tags")).toBe(0);
    expect(screen.queryByLabelText(/Amount/)).toBeNull();
  });

  it("still writes the tags of an edit whose tags were read", async () => {
    await editStored();
    await answer("get_transaction_tags", []);
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await answer("update_transaction", stored);
    await answer("list_transactions", [stored]);
    await answer("get_monthly_totals", { income: 0, expenses: 1250 });
    expect(backend.take("set_transaction_tags").args).toEqual({ transactionId: 40, tagIds: [] });
  });

  it("shows a refused inline category and keeps its input", async () => {
    const { FailureNotice } = await import("../../components/FailureNotice");
    const { useFailureStore } = await import("../../lib/failures");
    act(() => useFailureStore.setState({ failures: [] }));
    render(<FailureNotice />);
    setUpWith([]);
    await answer("list_tags", []);
    fireEvent.click(screen.getByRole("button", { name: "+ Add" }));
    fireEvent.change(screen.getByLabelText("Category"), { target: { value: "-1" } });
    const name = screen.getByPlaceholderText("Category name...");
    fireEvent.change(name, { target: { value: "Huishouden" } });
    fireEvent.keyDown(name, { key: "Enter" });
    await answer("create_category", refusal, true);
    expect(screen.getByTestId("failure-notice").textContent).toContain("Please check the entered values and try again.");
    expect((screen.getByPlaceholderText("Category name...") as HTMLInputElement).value).toBe("Huishouden");
  });
});

import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { answerer } from "../../test/answer";
import { backend, handlers } from "../../test/shell";
import { account, renderTransactionsScreen, rent, stored } from "./testing";

// The backend tells of a change before it answers the command that made it, as the real one does.
vi.mock("../../shell", () => import("../../test/shell"));

const answer = answerer(backend);

afterEach(() => {
  backend.calls.length = 0;
  handlers.clear();
});

it("saving a new transaction sends the duplicate check, the create and one reload of the month", async () => {
  renderTransactionsScreen([rent], [account]);
  await answer("list_tags", []);
  await act(flush);
  expect(backend.calls).toHaveLength(0);

  const sent: string[] = [];
  const invoke = backend.invoke;
  backend.invoke = (cmd, args) => {
    sent.push(cmd);
    return invoke(cmd, args);
  };
  try {
    fireEvent.click(screen.getByRole("button", { name: "+ Add" }));
    fireEvent.change(screen.getByLabelText("Date"), { target: { value: "2025-03-04" } });
    fireEvent.change(screen.getByLabelText(/Amount/), { target: { value: "12,50" } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await answer("check_manual_duplicates", []);
    await act(async () => {
      const create = backend.take("create_transaction");
      handlers.get("transactions:created")?.forEach((h) => h());
      create.resolve(stored);
      await flush();
    });
    await answer("list_transactions", [stored]);
    await answer("get_monthly_totals", { income: 0, expenses: 1250, savings: 0, debt_payments: 0 });
    await answer("batch_transaction_tags", {});
    await act(flush);
  } finally {
    backend.invoke = invoke;
  }

  expect(sent).toEqual(["check_manual_duplicates", "create_transaction", "list_transactions", "get_monthly_totals", "batch_transaction_tags"]);
  expect(backend.calls).toHaveLength(0);
  expect(screen.getAllByTestId("transaction-row")).toHaveLength(1);
  expect(screen.queryByLabelText(/Amount/)).toBeNull();
});

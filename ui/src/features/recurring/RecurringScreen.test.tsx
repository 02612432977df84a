import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { answerer } from "../../test/answer";
import { backend } from "../../test/shell";
import { RecurringScreen } from "./RecurringScreen";
import { ConfirmProvider } from "../../components/ConfirmProvider";
import { usePersonStore } from "../../stores/persons";
import { useSettingsStore } from "../../stores/settings";

vi.mock("../../shell", () => import("../../test/shell"));

vi.setConfig({ testTimeout: 30_000 });

const rent = {
  id: 7,
  name: "Rent",
  flow_type: "outflow",
  category_id: 2,
  amount: 95000,
  billing_cycle: "monthly",
  billing_day: 1,
  start_date: "2025-01-01",
  end_date: null,
  is_active: true,
  auto_create: true,
  account_id: 3,
};
const occurrence = (period: string) => ({
  recurring_id: 7,
  name: "Rent",
  period,
  date: `${period}-01`,
  effective_date: `${period}-01`,
  account_id: 3,
  category_id: 2,
  flow_type: "outflow",
  amount: 95000,
  extra: "not sent back",
});
const plan = { ready: [occurrence("2025-01"), occurrence("2025-02")], blocked: [{ recurring_id: 8, name: "Gym", reason: "no_account" }] };

const answer = answerer(backend);

/** Shows the screen in English for profile 1, before any of its loads is answered. */
function renderScreen() {
  act(() => {
    useSettingsStore.setState({ values: { language: "en" } } as never);
    usePersonStore.setState({ activePersonId: 1 });
  });
  render(
    <ConfirmProvider>
      <RecurringScreen />
    </ConfirmProvider>,
  );
}

async function setUp(items: unknown[], preview: unknown = { ready: [], blocked: [] }) {
  renderScreen();
  await answer("list_accounts", [{ id: 3, name: "Betaal", bank_name: "ING" }]);
  await answer("list_categories", [{ id: 2, name: "Housing", flow_type_group: "outflow" }]);
  await answer("list_recurring", items);
  await answer("suggest_recurring", []);
  await answer("list_recurring_linked_commitments", []);
  await answer("recurring_catchup_preview", preview);
  await answer("recurring_next_due", []);
}

const sent = (cmd: string) => backend.calls.filter((c) => c.cmd === cmd);

afterEach(() => {
  backend.calls.length = 0;
});

describe("RecurringScreen", () => {
  it("shows every field error at once and sends nothing", async () => {
    await setUp([]);
    fireEvent.click(screen.getByRole("button", { name: "+ Add recurring item" }));
    fireEvent.change(screen.getByLabelText("Amount"), { target: { value: "0" } });
    fireEvent.change(screen.getByLabelText("Billing day"), { target: { value: "32" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    const form = screen.getByTestId("recurring-form");
    for (const text of ["Name is required", "Enter a valid amount", "Billing day must be between 1 and 31", "Choose a category", "Choose an account"]) {
      expect(within(form).getByText(text)).toBeTruthy();
    }
    await act(flush);
    expect(backend.calls).toEqual([]);
  });

  it("refuses to resume a paused item without an account, but pauses one", async () => {
    await setUp([{ ...rent, is_active: false, account_id: null }, { ...rent, id: 9, name: "Gym", account_id: null }]);
    const [paused, active] = screen.getAllByTestId("recurring-item");
    fireEvent.click(within(paused!).getByRole("button", { name: "Resume" }));
    expect(screen.getByTestId("recurring-error").textContent).toContain("Needs an account before it can generate");
    expect(sent("update_recurring")).toEqual([]);
    fireEvent.click(within(active!).getByRole("button", { name: "Pause" }));
    await act(flush);
    expect(sent("update_recurring").map((c) => [c.args?.id, c.args?.isActive, c.args?.accountId])).toEqual([[9, false, null]]);
  });

  it("confirms exactly the shown occurrences and answers a stale plan with the fresh one", async () => {
    await setUp([rent], plan);
    expect(screen.getByTestId("catchup-summary").textContent).toBe("2 ready to generate · 1 need attention");
    fireEvent.click(screen.getByRole("button", { name: "Run catch-up" }));
    await answer("recurring_catchup_preview", plan);
    const dialog = screen.getByRole("dialog", { name: "Review before generating" });
    expect(within(dialog).getAllByTestId("catchup-ready-item")).toHaveLength(2);
    expect(within(dialog).getByText("No account selected")).toBeTruthy();

    fireEvent.click(within(dialog).getByRole("button", { name: "Confirm and generate" }));
    const confirmed = backend.take("run_recurring_catchup");
    expect(confirmed.args?.confirmed).toEqual(plan.ready.map(({ extra: _extra, ...rest }) => rest));
    const fresh = { ready: [occurrence("2025-03")], blocked: [] };
    await act(async () => {
      confirmed.reject({ kind: "conflict", code: null, message: "The plan changed" });
      await flush();
    });
    await answer("recurring_catchup_preview", fresh);
    expect(within(dialog).getByRole("alert").textContent).toBe("Your recurring items changed since this preview. Refreshing…");
    expect(within(dialog).getAllByTestId("catchup-ready-item")).toHaveLength(1);
    expect(within(dialog).getByText(/2025-03/)).toBeTruthy();

    fireEvent.click(within(dialog).getByRole("button", { name: "Confirm and generate" }));
    await answer("run_recurring_catchup", { generated: 0, blocked: 0, already_applied: true });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByTestId("catchup-success").textContent).toBe("Already generated — nothing new to do.");
  });

  it("drops a preview that arrives after a profile switch", async () => {
    await setUp([rent], plan);
    fireEvent.click(screen.getByRole("button", { name: "Run catch-up" }));
    const late = backend.take("recurring_catchup_preview");
    act(() => usePersonStore.setState({ activePersonId: 2 }));
    await act(async () => {
      late.resolve(plan);
      await flush();
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backend.calls.map((c) => [c.cmd, c.args?.personId])).toContainEqual(["list_recurring", 2]);
  });

  it("offers a commitment for expenses only", async () => {
    await setUp([rent, { ...rent, id: 8, name: "Salary", flow_type: "inflow" }]);
    const [expense, income] = screen.getAllByTestId("recurring-item");
    expect(within(expense!).queryByRole("button", { name: "Create commitment" })).toBeTruthy();
    expect(within(income!).queryByRole("button", { name: /commitment/ })).toBeNull();
  });

  it("offers no commitment action before it knows whether the item has one", async () => {
    renderScreen();
    await answer("list_accounts", []);
    await answer("list_categories", []);
    await answer("list_recurring", [rent]);
    await answer("suggest_recurring", []);
    const button = () => screen.getByRole("button", { name: "Create commitment" }) as HTMLButtonElement;
    expect(button().disabled).toBe(true);
    await answer("list_recurring_linked_commitments", [{ id: 4, recurring_item_id: 7 }]);
    expect((screen.getByRole("button", { name: "View commitment" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

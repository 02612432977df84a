import { seedAnswer } from "../../test/cache";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { backend } from "../../test/shell";
import { OverviewScreen } from "./OverviewScreen";
import { useNavStore } from "../../stores/nav";
import { usePersonStore } from "../../stores/persons";
import { useSettingsStore } from "../../stores/settings";

vi.mock("../../shell", () => import("../../test/shell"));

vi.setConfig({ testTimeout: 30_000 });

const SEVEN = [
  "get_monthly_totals",
  "get_yearly_totals",
  "get_category_totals",
  "list_budgets",
  "list_budgets_for_year",
  "list_categories",
  "commitment_month_deltas",
];
const months = Array.from({ length: 12 }, (_, i) => ({ month: i + 1, income: 0, expenses: 0, savings: 0, debt_payments: 0 }));
const category = { id: 2, person_id: 1, name: "Boodschappen", flow_type_group: "outflow", scope: "personal", split_ratio: 1, sort_order: 1, is_active: true, color: null, deleted_at: null };

/** Answers the pending loads, the expense category tracked at `tracked`, with the given month income. */
async function answerLoad(income: number, tracked: number) {
  const values: Record<string, unknown> = {
    get_monthly_totals: { income, expenses: tracked, savings: 0, debt_payments: 0 },
    get_yearly_totals: { year: 2025, months },
    get_category_totals: [{ category_id: 2, total: tracked }],
    list_budgets: [],
    list_budgets_for_year: [],
    list_categories: [category],
    commitment_month_deltas: [],
  };
  for (const cmd of SEVEN) {
    if (!backend.calls.some((c) => c.cmd === cmd)) continue;
    await act(async () => {
      backend.take(cmd).resolve(values[cmd]);
      await flush();
    });
  }
}

afterEach(() => {
  backend.calls.length = 0;
});

describe("OverviewScreen", () => {
  it("waits for all seven answers, and a late answer for the month left behind is dropped", async () => {
    act(() => {
      useSettingsStore.setState({ values: { language: "en", savings_rate_mode: "passive" }, loaded: true });
      usePersonStore.setState({ activePersonId: 1 });
      seedAnswer("list_accounts", { personId: 1 }, []);
    });
    render(<OverviewScreen />);
    expect(backend.calls.map((c) => c.cmd).sort()).toEqual([...SEVEN].sort());
    for (const cmd of SEVEN.slice(0, 6)) {
      await act(async () => {
        const first: Record<string, unknown> = { get_yearly_totals: { year: 2025, months }, get_monthly_totals: { income: 0, expenses: 0, savings: 0, debt_payments: 0 }, list_categories: [category] };
        backend.take(cmd).resolve(first[cmd] ?? []);
        await flush();
      });
    }
    expect(screen.getByText("Loading...")).toBeTruthy();
    await act(async () => {
      backend.take("commitment_month_deltas").resolve([]);
      await flush();
    });
    expect(screen.getAllByTestId("donut-empty")).toHaveLength(3);

    // Two quick steps back: the first month's answers arrive last and are not shown. Each step asks for what is
    // not in the cache yet: the answers of its month (and of its year, when that changes too).
    fireEvent.click(screen.getByLabelText("Previous month"));
    const firstStep = backend.calls.length;
    fireEvent.click(screen.getByLabelText("Previous month"));
    const older = backend.calls.splice(0, firstStep);
    expect(older.map((c) => c.cmd)).toEqual(expect.arrayContaining(["get_monthly_totals", "get_category_totals", "list_budgets"]));
    await answerLoad(200000, 50000);
    for (const call of older) call.resolve(call.cmd === "get_yearly_totals" ? { year: 2025, months } : call.cmd === "get_monthly_totals" ? { income: 1, expenses: 0, savings: 0, debt_payments: 0 } : []);
    await act(flush);
    expect(screen.getByTestId("savings-rate").textContent).toBe("75,0%");
    expect(screen.getByTestId("group-row").textContent).toContain("Boodschappen");
  });

  it("points an empty month without accounts to the finances screen, and only then", async () => {
    act(() => {
      useSettingsStore.setState({ values: { language: "nl" }, loaded: true });
      usePersonStore.setState({ activePersonId: 1 });
      seedAnswer("list_accounts", { personId: 1 }, []);
      useNavStore.setState({ activeView: "dashboard" });
    });
    const { unmount } = render(<OverviewScreen />);
    await answerLoad(0, 0);
    // An empty month: the one category tracked nothing, so no table has a row.
    expect(screen.queryAllByTestId("group-row")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Begin met een rekening onder Financiën →" }));
    expect(useNavStore.getState().activeView).toBe("finances");

    await act(async () => {
      seedAnswer("list_accounts", { personId: 1 }, [{ id: 1 } as never]);
      await flush();
    });
    expect(screen.queryByTestId("add-first-account")).toBeNull();
    unmount();
  });
});

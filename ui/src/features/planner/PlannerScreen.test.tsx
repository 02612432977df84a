import { seedAnswer } from "../../test/cache";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { answerer } from "../../test/answer";
import { backend } from "../../test/shell";
import { PlannerScreen } from "./PlannerScreen";
import { ConfirmProvider } from "../../components/ConfirmProvider";
import { usePersonStore } from "../../stores/persons";
import { useSettingsStore } from "../../stores/settings";
import { FailureNotice } from "../../components/FailureNotice";
import { useFailureStore } from "../../lib/failures";

vi.mock("../../shell", () => import("../../test/shell"));

vi.setConfig({ testTimeout: 30_000 });

const YEAR = new Date().getFullYear();
const category = (id: number, name: string, flow: string) => ({
  id,
  person_id: 1,
  name,
  flow_type_group: flow,
  scope: "personal",
  split_ratio: 1,
  sort_order: id,
  is_active: true,
  color: "#4f6849",
  deleted_at: null,
});

function setUp(startYear: number) {
  act(() => {
    useSettingsStore.setState({ values: { language: "en" } } as never);
    seedAnswer("list_persons", {}, [{ id: 1, name: "Me", is_primary: true, planning_start_year: startYear }]);
    usePersonStore.setState({ activePersonId: 1 });
    seedAnswer("list_categories", { personId: 1 }, [category(1, "Salary", "inflow"), category(2, "Rent", "outflow")] as never);
  });
  render(
    <ConfirmProvider>
      <FailureNotice />
      <PlannerScreen />
    </ConfirmProvider>,
  );
}

const answer = answerer(backend);

const budget = (category_id: number, month: number, planned_amount: number, is_locked = false) => ({
  id: category_id * 100 + month,
  person_id: 1,
  category_id,
  year: YEAR,
  month,
  planned_amount,
  is_locked,
});

async function answerRest() {
  await answer("suggest_recurring", []);
  await answer("category_typical_monthly", []);
  await answer("list_commitments", [{ id: 9, name: "Insurance", category_id: 2, amount: 2000, period: "monthly", start_date: `${YEAR}-01-01`, end_date: null }]);
  await answer("commitment_allocations", [{ commitment_id: 9, category_id: 2, month: 3, amount: 2000 }]);
  await answer("commitment_reserves", []);
  await answer("list_debts", []);
}

afterEach(() => {
  backend.calls.length = 0;
  useFailureStore.setState({ failures: [] });
});

async function openInEditMode() {
  setUp(YEAR);
  await answer("list_budgets_for_year", []);
  await answer("get_category_totals_for_year", []);
  await answerRest();
  fireEvent.click(screen.getByRole("button", { name: /Edit/ }));
}

const refusal = { kind: "validation", code: null, message: "FOREIGN KEY constraint failed" };

async function confirmDialog(label: string) {
  const dialog = await screen.findByRole("dialog");
  fireEvent.click(within(dialog).getByRole("button", { name: label }));
  await act(flush);
}

describe("planner writes that fail", () => {
  const cases: { name: string; act(): Promise<void>; cmd: string }[] = [
    {
      name: "renaming a category",
      cmd: "update_category",
      async act() {
        fireEvent.click(screen.getByText("Rent"));
        const input = screen.getByLabelText("Rename Rent");
        fireEvent.change(input, { target: { value: "Housing" } });
        fireEvent.keyDown(input, { key: "Enter" });
      },
    },
    {
      name: "deleting a category",
      cmd: "delete_category",
      async act() {
        fireEvent.click(screen.getByLabelText("Delete Rent"));
        await confirmDialog("Delete");
      },
    },
    {
      name: "deleting a commitment",
      cmd: "delete_commitment",
      async act() {
        const panel = screen.getByTestId("commitments-panel");
        fireEvent.click(within(panel).getAllByRole("button")[0]!);
        fireEvent.click(within(screen.getByTestId("commitment-block")).getByRole("button", { name: "Delete" }));
        await confirmDialog("Delete");
      },
    },
  ];
  it.each(cases)("say so when $name is refused", async ({ act: start, cmd }) => {
    await openInEditMode();
    expect(screen.queryByRole("alert")).toBeNull();
    await start();
    await answer(cmd, refusal, true);
    expect(screen.getByTestId("failure-notice").textContent).toContain("Please check the entered values and try again.");
  });
});

describe("sharing a category", () => {
  async function openSharing() {
    await openInEditMode();
    fireEvent.click(screen.getByLabelText("Sharing of Rent"));
    return screen.getByRole("dialog", { name: "Sharing of \u201cRent\u201d" });
  }

  it.each([
    ["50", 0.5],
    ["60", 0.6],
    ["33,5", 0.335],
    ["0", 0],
    ["100", 1],
  ])("stores a shared category with the share %s%%", async (text, ratio) => {
    const dialog = await openSharing();
    expect(within(dialog).queryByLabelText(/Share of the profile/)).toBeNull();
    fireEvent.click(within(dialog).getByRole("radio", { name: "Shared" }));
    const share = within(dialog).getByLabelText(/Share of the profile/) as HTMLInputElement;
    expect(share.value).toBe("50");
    fireEvent.change(share, { target: { value: text } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    const update = backend.take("update_category");
    expect(update.args).toEqual({ id: 2, name: "Rent", flowTypeGroup: "outflow", scope: "shared", splitRatio: ratio, sortOrder: 2, color: "#4f6849" });
    await act(async () => {
      update.resolve(category(2, "Rent", "outflow"));
      await flush();
    });
    await answer("list_categories", [{ ...category(2, "Rent", "outflow"), scope: "shared", split_ratio: ratio }]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each(["", "abc", "101", "-5", "50%"])("refuses the share %j", async (text) => {
    const dialog = await openSharing();
    fireEvent.click(within(dialog).getByRole("radio", { name: "Shared" }));
    fireEvent.change(within(dialog).getByLabelText(/Share of the profile/), { target: { value: text } });
    expect(within(dialog).getByText("Enter a share from 0 to 100.")).toBeTruthy();
    expect((within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("keeps the dialog with the mapped text when the update is refused", async () => {
    const dialog = await openSharing();
    fireEvent.click(within(dialog).getByRole("radio", { name: "Shared" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await answer("update_category", refusal, true);
    expect(within(screen.getByRole("dialog")).getByText("Please check the entered values and try again.")).toBeTruthy();
  });
});

describe("PlannerScreen", () => {
  it("asks for every earlier year at once", async () => {
    setUp(YEAR - 3);
    await answer("list_budgets_for_year", []);
    await answer("get_category_totals_for_year", []);
    const years = backend.calls.filter((c) => c.cmd === "list_budgets_for_year").map((c) => c.args?.year);
    expect(years).toEqual([YEAR - 3, YEAR - 2, YEAR - 1]);
  });

  it("shows manual plus allocation, edits the manual amount and ignores a locked month", async () => {
    setUp(YEAR);
    screen.getByText("Loading...");
    await answer("list_budgets_for_year", [budget(2, 3, 5000), budget(1, 5, 100, true)]);
    await answer("get_category_totals_for_year", [{ category_id: 2, month: 3, total: 9999 }]);
    await answerRest();

    const cell = screen.getByTestId("cell-2-3");
    expect(cell.textContent).toBe("• €70,00");
    expect(cell.style.color).toBe("var(--color-ink)");
    expect(cell.getAttribute("title")).toBe("Manual: €50,00\n• Insurance: €20,00\nPlanned: €70,00\nTracked: €99,99");
    expect(screen.getByTestId("remaining-3").textContent).toBe("−€70,00");

    fireEvent.click(cell);
    const input = screen.getByLabelText("Manual") as HTMLInputElement;
    expect(input.value).toBe("50,00");
    fireEvent.change(input, { target: { value: "1.234,5" } });
    fireEvent.keyDown(input, { key: "Enter" });
    const save = backend.take("set_budget");
    expect(save.args).toEqual({ personId: 1, categoryId: 2, year: YEAR, month: 3, plannedAmount: 123450 });
    await act(async () => {
      save.resolve(null);
      await flush();
    });
    // The stored value shows before the reload has answered.
    expect(screen.getByTestId("cell-2-3").textContent).toBe("• €1.254,50");
    // Enter opened April's cell of the same category; Escape leaves it without a save.
    const next = screen.getByLabelText("Manual");
    expect(next.closest("td")?.dataset.testid).toBe("cell-2-4");
    fireEvent.keyDown(next, { key: "Escape" });
    expect(screen.queryByLabelText("Manual")).toBeNull();

    fireEvent.click(screen.getByTestId("cell-2-5"));
    expect(screen.queryByLabelText("Manual")).toBeNull();
    fireEvent.contextMenu(screen.getByTestId("cell-2-5"));
    expect(backend.calls.some((c) => c.cmd === "set_budget")).toBe(false);
  });
});

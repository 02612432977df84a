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
    const input = within(cell).getByRole("textbox") as HTMLInputElement;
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
    const next = screen.getByRole("textbox", { name: `Rent, April ${YEAR}: nothing planned` });
    expect(next.closest("td")?.dataset.testid).toBe("cell-2-4");
    fireEvent.keyDown(next, { key: "Escape" });
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId("cell-2-4"));

    fireEvent.click(screen.getByTestId("cell-2-5"));
    expect(screen.queryByRole("textbox")).toBeNull();
    fireEvent.contextMenu(screen.getByTestId("cell-2-5"));
    expect(backend.calls.some((c) => c.cmd === "set_budget")).toBe(false);
  });
});

describe("the planner grid by keyboard", () => {
  async function openGrid() {
    setUp(YEAR);
    await answer("list_budgets_for_year", [budget(2, 3, 5000), budget(1, 5, 100, true)]);
    await answer("get_category_totals_for_year", []);
    await answerRest();
    return screen.getByRole("grid", { name: "Budget per category and month" });
  }
  const key = (k: string, extra: object = {}) => fireEvent.keyDown(document.activeElement!, { key: k, ...extra });
  // A cell's name is its label; a head's is its text without the letters that are hidden from a screen reader.
  const focusedName = () => {
    const el = document.activeElement!;
    if (el.hasAttribute("aria-label")) return el.getAttribute("aria-label");
    const copy = el.cloneNode(true) as HTMLElement;
    copy.querySelectorAll("[aria-hidden='true']").forEach((hidden) => hidden.remove());
    return copy.textContent;
  };

  it("is one keyboard stop whose focus the arrows, Home and End move", async () => {
    const grid = await openGrid();
    const stops = Array.from(grid.querySelectorAll<HTMLElement>("[tabindex]")).filter((el) => el.tabIndex >= 0);
    expect(stops).toHaveLength(1);
    const month = new Date().getMonth() + 1;
    expect(stops[0]!.dataset.testid).toBe(`cell-1-${month}`);

    act(() => screen.getByTestId("cell-1-1").focus());
    const moves: [string, object, string][] = [
      ["ArrowRight", {}, `Salary, February ${YEAR}: nothing planned`],
      ["ArrowDown", {}, `Rent, February ${YEAR}: nothing planned`],
      ["ArrowRight", {}, `Rent, March ${YEAR}: €70,00`],
      ["ArrowUp", {}, `Salary, March ${YEAR}: nothing planned`],
      ["ArrowUp", {}, `March ${YEAR}`],
      ["ArrowUp", {}, `March ${YEAR}`],
      ["ArrowRight", {}, `April ${YEAR}`],
      ["ArrowRight", {}, `May ${YEAR}, locked`],
      ["ArrowDown", {}, `Salary, May ${YEAR}: €1,00, locked`],
      ["Home", {}, `Salary, January ${YEAR}: nothing planned`],
      ["ArrowLeft", {}, `Salary, January ${YEAR}: nothing planned`],
      ["End", {}, `Salary, ${YEAR}: €1,00`],
      ["End", { ctrlKey: true }, `Rent, ${YEAR}: • €70,00`.replace("• ", "")],
      ["Home", { ctrlKey: true }, `January ${YEAR}`],
    ];
    for (const [k, extra, name] of moves) {
      act(() => {
        key(k, extra);
      });
      expect(focusedName(), `${k}`).toBe(name);
      expect(Array.from(grid.querySelectorAll<HTMLElement>("[tabindex]")).filter((el) => el.tabIndex >= 0)).toEqual([document.activeElement]);
    }
  });

  it("opens a cell's editor by Enter or a digit, and Escape keeps the focus on the cell", async () => {
    await openGrid();
    const cell = screen.getByTestId("cell-2-3");
    act(() => cell.focus());
    act(() => {
      key("Enter");
    });
    const input = within(cell).getByRole("textbox") as HTMLInputElement;
    expect(input.value).toBe("50,00");
    expect(document.activeElement).toBe(input);
    act(() => {
      key("Escape");
    });
    expect(document.activeElement).toBe(cell);
    expect(backend.calls.some((c) => c.cmd === "set_budget")).toBe(false);

    act(() => {
      key("7");
    });
    const typed = within(cell).getByRole("textbox") as HTMLInputElement;
    expect(typed.value).toBe("7");
    fireEvent.change(typed, { target: { value: "75" } });
    act(() => {
      key("Enter");
    });
    expect(backend.take("set_budget").args).toEqual({ personId: 1, categoryId: 2, year: YEAR, month: 3, plannedAmount: 7500 });
    // Enter went on to April's editor.
    expect(document.activeElement).toBe(within(screen.getByTestId("cell-2-4")).getByRole("textbox"));

    // A locked month's cell opens nothing.
    act(() => screen.getByTestId("cell-1-5").focus());
    act(() => {
      key("Enter");
    });
    act(() => {
      key("4");
    });
    expect(within(screen.getByTestId("cell-1-5")).queryByRole("textbox")).toBeNull();
  });

  it("opens the month panel from a head with the focus on its lock, and Escape goes back to the head", async () => {
    await openGrid();
    const head = screen.getByRole("button", { name: `March ${YEAR}` });
    act(() => head.focus());
    fireEvent.click(head);
    expect(document.activeElement).toBe(within(screen.getByTestId("focus-bar")).getByRole("button", { name: "Lock month" }));
    act(() => {
      key("Escape");
    });
    expect(document.activeElement).toBe(head);
    expect(head.getAttribute("aria-expanded")).toBe("true");
  });

  it("goes a year forward and back by Page Down and Page Up, keeping its place", async () => {
    await openGrid();
    act(() => screen.getByTestId("cell-2-3").focus());
    act(() => {
      key("PageDown");
    });
    expect(screen.getByTestId("active-year").textContent).toBe(String(YEAR + 1));
    // The start year is this year: Page Up from it goes nowhere.
    act(() => {
      key("PageUp");
    });
    expect(screen.getByTestId("active-year").textContent).toBe(String(YEAR));
    act(() => {
      key("PageUp");
    });
    expect(screen.getByTestId("active-year").textContent).toBe(String(YEAR));
  });
});

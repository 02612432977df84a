import { seedAnswer } from "../../test/cache";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { answerer } from "../../test/answer";
import { backend } from "../../test/shell";
import { FinancesScreen } from "./FinancesScreen";
import { ConfirmProvider } from "../../components/ConfirmProvider";
import { usePersonStore } from "../../stores/persons";
import { useSettingsStore } from "../../stores/settings";
import { DICTIONARIES } from "../../i18n";

vi.mock("../../shell", () => import("../../test/shell"));

vi.setConfig({ testTimeout: 30_000 });

const person = (id: number, name: string) => ({ id, name, is_primary: id === 1, planning_start_year: null });
const account = { id: 5, person_id: 1, name: "Gezamenlijk", bank_name: "ING", account_type: "current", is_active: true, deleted_at: null };

const answer = answerer(backend);

function setUp(language = "en") {
  act(() => {
    useSettingsStore.setState({ values: { language }, loaded: true });
    seedAnswer("list_persons", {}, [person(1, "Anna"), person(2, "Bram")]);
    usePersonStore.setState({ activePersonId: 1 });
    seedAnswer("list_accounts", { personId: 1 }, [account] as never);
  });
  render(
    <ConfirmProvider>
      <FinancesScreen />
    </ConfirmProvider>,
  );
}

async function openTab(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("tab", { name }));
    await flush();
  });
}

beforeEach(() => {
  backend.calls.length = 0;
});
afterEach(() => {
  backend.calls.length = 0;
});

describe("FinancesScreen", () => {
  it("asks before unsharing an account, and sends nothing when the question is declined", async () => {
    setUp();
    await openTab("Accounts");
    await answer("get_account_links", [
      { person_id: 1, account_id: 5, include_in_budget: true },
      { person_id: 2, account_id: 5, include_in_budget: true },
    ]);
    expect(screen.getByTestId("share-chip").textContent).toContain("Bram");

    fireEvent.click(screen.getByLabelText("Unlink: Bram"));
    expect(screen.getByRole("dialog").textContent).toContain("Stop sharing this account with Bram?");
    expect(backend.calls.some((c) => c.cmd === "unlink_account_from_profile")).toBe(false);
    await act(async () => {
      fireEvent.click(screen.getByText("Cancel"));
      await flush();
    });
    expect(backend.calls.some((c) => c.cmd === "unlink_account_from_profile")).toBe(false);

    fireEvent.click(screen.getByLabelText("Unlink: Bram"));
    await act(async () => {
      fireEvent.click(screen.getByRole("dialog").querySelectorAll("button")[1]!);
      await flush();
    });
    expect(backend.take("unlink_account_from_profile").args).toEqual({ personId: 2, accountId: 5 });
  });

  it("writes the goal's target label in the page's language", async () => {
    setUp("nl");
    const nl = DICTIONARIES.nl!.finances;
    await openTab(nl.savingsGoals);
    await answer("list_goals", [{ id: 3, name: "Buffer", target_amount: 100000, target_date: "2030-06-01", category_id: null, is_active: true }]);
    await answer("list_categories", []);
    expect(screen.getByTestId("goal-target").textContent).toBe(`${nl.target}01-06-2030`);
    expect(nl.target).not.toBe(DICTIONARIES.en!.finances.target);
  });

  it("refuses a new debt with an original amount of 0 on the page, with the validation text", async () => {
    setUp();
    await openTab("Debts");
    await answer("list_debts", []);
    fireEvent.click(screen.getByText("+ Add debt"));
    fireEvent.change(screen.getByPlaceholderText("Student loan"), { target: { value: "Car" } });
    fireEvent.change(screen.getByPlaceholderText("€10.000,00"), { target: { value: "0" } });
    fireEvent.change(screen.getByPlaceholderText("€5.000,00"), { target: { value: "0" } });
    await act(async () => {
      fireEvent.click(screen.getByText("Save"));
      await flush();
    });
    expect(screen.getByTestId("finances-error").textContent).toContain(DICTIONARIES.en!.errors.validation);
    expect(backend.calls.some((c) => c.cmd === "create_debt")).toBe(false);

    // A real amount goes through, with the typed rate read up to its first non-number.
    fireEvent.change(screen.getByPlaceholderText("€10.000,00"), { target: { value: "10.000" } });
    fireEvent.change(screen.getByPlaceholderText("3,5"), { target: { value: "3,75%" } });
    await act(async () => {
      fireEvent.click(screen.getByText("Save"));
      await flush();
    });
    expect(backend.take("create_debt").args).toMatchObject({ name: "Car", originalAmount: 1000000, currentBalance: 0, interestRate: 3.75, minimumPayment: null });
  });

  it.each([
    ["Cancel", () => fireEvent.click(screen.getByText("Cancel"))],
    ["+ Add debt again", () => undefined],
  ])("each new debt starts at today's date, after %s too", async (_name, close) => {
    const today = new Date().toISOString().slice(0, 10);
    setUp();
    await openTab("Debts");
    await answer("list_debts", []);
    fireEvent.click(screen.getByText("+ Add debt"));
    const start = () => screen.getByLabelText("Start date") as HTMLInputElement;
    expect(start().value).toBe(today);
    fireEvent.change(start(), { target: { value: "2019-06-01" } });
    close();
    fireEvent.click(screen.getByText("+ Add debt"));
    expect(start().value).toBe(today);
  });
});

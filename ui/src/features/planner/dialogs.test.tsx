import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { storedCategory } from "../../test/records";
import { backend } from "../../test/shell";
import { CommitmentDialog } from "../../components/CommitmentDialog";
import { ConfirmProvider } from "../../components/ConfirmProvider";
import { CategorySharingDialog } from "./CategorySharingDialog";
import { CopyForwardDialog } from "./CopyForwardDialog";
import { LinkPaymentsDialog } from "./LinkPaymentsDialog";
import { useSettingsStore } from "../../stores/settings";

vi.mock("../../shell", () => import("../../test/shell"));

// Role queries over a whole dialog are slow in jsdom; a busy machine must not turn that into a failure.
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  backend.calls.length = 0;
  act(() => useSettingsStore.setState({ values: {} }));
});

const categories = [
  storedCategory({ id: 1, name: "Salary", flow_type_group: "inflow", sort_order: 1 }),
  storedCategory({ id: 2, name: "Insurance", sort_order: 1 }),
];

describe("CommitmentDialog", () => {
  it("switches between per payment and yearly total, previews the split and saves per payment in cents", async () => {
    const onSaved = vi.fn();
    render(<CommitmentDialog personId={1} initial={{}} categories={[...categories]} onClose={() => {}} onSaved={onSaved} />);
    const save = screen.getByRole("button", { name: "Save" });
    expect((save as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId("commitment-preview").textContent).toBe("Enter an amount above to see the monthly split.");

    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "  Insurance  " } });
    fireEvent.change(screen.getByLabelText("Category"), { target: { value: "2" } });
    fireEvent.change(screen.getByLabelText("Billing"), { target: { value: "quarterly" } });
    fireEvent.click(screen.getByRole("button", { name: "Yearly total" }));
    fireEvent.change(screen.getByLabelText("Yearly total"), { target: { value: "600,00" } });
    expect(screen.getByTestId("commitment-preview").textContent).toBe("€150,00 every 3 months€600,00 /year");
    fireEvent.click(screen.getByRole("button", { name: "Amount per payment" }));
    expect((screen.getByLabelText("Amount per payment") as HTMLInputElement).value).toBe("150,00");
    fireEvent.click(screen.getByRole("button", { name: "Spread monthly" }));
    expect(screen.getByTestId("commitment-preview").textContent).toBe("€50,00 /mo€150,00 every 3 months · €600,00 /year");

    expect((save as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(save);
    const call = backend.take("create_commitment");
    expect(call.args).toMatchObject({ name: "Insurance", categoryId: 2, amount: 15000, period: "quarterly", endDate: null, allocationMode: "spread", autoLink: false, recurringItemId: null });
    await act(async () => call.resolve({ id: 7, category_id: 2 }));
    expect(onSaved).toHaveBeenCalledWith({ id: 7, categoryId: 2 });
  });

  it("linked to a recurring item: category, amount and billing are locked and the mode pills are gone", () => {
    render(
      <CommitmentDialog
        personId={1}
        initial={{ id: 3, name: "Gym", categoryId: 2, amountCents: 2500, period: "monthly", startDate: "2026-01-01", recurringItemId: 4 }}
        note="From a recurring item"
        categories={[...categories]}
        onClose={() => {}}
        onSaved={() => {}}
      />,
    );
    screen.getByRole("dialog", { name: "Edit commitment" });
    expect((screen.getByLabelText("Category") as HTMLSelectElement).disabled).toBe(true);
    expect((screen.getByLabelText("Amount per payment") as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByLabelText("Billing") as HTMLSelectElement).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Yearly total" })).toBeNull();
    expect((screen.getByLabelText("Name") as HTMLInputElement).disabled).toBe(false);
    screen.getByText("From a recurring item");
  });

  it("shows the mapped error and stays open", async () => {
    render(
      <CommitmentDialog personId={1} initial={{ name: "X", categoryId: 2, amountCents: 100 }} categories={[...categories]} onClose={() => {}} onSaved={() => {}} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await act(async () => backend.take("create_commitment").reject({ kind: "validation", code: "x", message: "raw" }));
    expect(screen.getByRole("alert").textContent).toBe("Please check the entered values and try again.");
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("CopyForwardDialog", () => {
  it("with nothing new, Copy waits for overwrite, which relabels the skip line", () => {
    act(() => useSettingsStore.setState({ values: { language: "nl" } }));
    render(
      <CopyForwardDialog
        request={{ source: { year: 2026, month: 12 }, target: { year: 2027, month: 1 }, wouldCopy: 0, wouldSkip: 3 }}
        onClose={() => {}}
        onCopied={() => {}}
      />,
    );
    screen.getByText("december 2026 → januari 2027", { exact: false });
    const copy = screen.getByRole("button", { name: "Kopiëren" }) as HTMLButtonElement;
    expect(copy.disabled).toBe(true);
    screen.getByText("Al ingevuld, wordt overgeslagen");
    screen.getByText("Niets nieuws om te kopiëren — alle categorieën hebben al een waarde.");
    fireEvent.click(screen.getByLabelText("Bestaande waarden overschrijven"));
    screen.getByText("Wordt overschreven");
    expect(copy.disabled).toBe(false);
  });

  it("a refused copy keeps the dialog open with the conflict text", async () => {
    const onCopied = vi.fn();
    render(
      <CopyForwardDialog request={{ source: { year: 2026, month: 3 }, target: { year: 2026, month: 4 }, wouldCopy: 2, wouldSkip: 0 }} onClose={() => {}} onCopied={onCopied} />,
    );
    expect(screen.queryByLabelText("Overwrite existing values")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    const call = backend.take("copy_budgets_forward");
    expect(call.args).toMatchObject({ srcYear: 2026, srcMonth: 3, dstYear: 2026, dstMonth: 4, overwrite: false });
    await act(async () => call.reject({ kind: "conflict", code: "month_locked", message: "locked" }));
    expect(screen.getByRole("alert").textContent).toBe("This changed since you last loaded it. Review the latest state and try again.");
    expect(onCopied).not.toHaveBeenCalled();
  });
});

describe("LinkPaymentsDialog", () => {
  const commitment = { id: 5, name: "Insurance", category_id: 2, amount: 12000, period: "yearly", start_date: "2026-01-01", end_date: null, allocation_mode: "cadence", auto_link: true, is_active: true };
  const candidate = (id: number, linked: boolean) => ({ transaction_id: id, date: "2026-01-0" + id, amount: 12000, description: `t${id}`, linked, in_period: id !== 3, suggested: !linked });

  it("asks before re-linking is prevented and sends the removed ids as the ignore list", async () => {
    const onSaved = vi.fn();
    render(
      <ConfirmProvider>
        <LinkPaymentsDialog commitment={commitment} onClose={() => {}} onSaved={onSaved} />
      </ConfirmProvider>,
    );
    screen.getByText("Loading…");
    await act(async () => backend.take("commitment_payment_candidates").resolve([candidate(1, true), candidate(2, true), candidate(3, false)]));
    expect(screen.getByTestId("payments-selected").textContent).toBe("2 selected");
    screen.getByText("outside period");
    fireEvent.click(screen.getByLabelText(/t1/));
    fireEvent.click(screen.getByLabelText(/t2/));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await flush();
    const question = screen.getByRole("dialog", { name: 'Prevent 2 removed transaction(s) from being auto-linked to "Insurance" again?' });
    fireEvent.click(question.querySelectorAll("button")[1]!);
    await flush();
    const call = backend.take("set_commitment_payments");
    expect(call.args).toEqual({ personId: 1, commitmentId: 5, transactionIds: [], ignoreTransactionIds: [1, 2] });
    await act(async () => call.resolve(null));
    expect(onSaved).toHaveBeenCalled();
  });
});

describe("CategorySharingDialog", () => {
  const shared = storedCategory({ id: 3, name: "Energie", scope: "shared", split_ratio: 0.6, sort_order: 1 });
  const personal = { ...shared, scope: "personal", split_ratio: 0.5 };

  it.each([
    ["en", /Share of the profile that pays/, "The settlement of earlier months follows the new share too: it always reads the share as it is now."],
    ["nl", /Deel van het profiel dat betaalt/, "Ook de verrekening van eerdere maanden volgt het nieuwe deel: die leest altijd het deel zoals het nu is."],
  ])("says that a new share reaches back into earlier months (%s)", (language, label, note) => {
    act(() => useSettingsStore.setState({ values: { language }, loaded: true }));
    render(<CategorySharingDialog category={shared} onClose={() => {}} />);
    expect(screen.queryByTestId("ratio-change-note")).toBeNull();
    fireEvent.change(screen.getByLabelText(label), { target: { value: "70" } });
    expect(screen.getByRole("note").textContent).toBe(note);
    fireEvent.change(screen.getByLabelText(label), { target: { value: "60" } });
    expect(screen.queryByTestId("ratio-change-note")).toBeNull();
  });

  it("says so too when a personal category becomes shared, and not when a shared one becomes personal", () => {
    const { unmount } = render(<CategorySharingDialog category={personal} onClose={() => {}} />);
    fireEvent.click(screen.getByRole("radio", { name: "Shared" }));
    expect(screen.getByTestId("ratio-change-note")).toBeTruthy();
    unmount();
    render(<CategorySharingDialog category={shared} onClose={() => {}} />);
    fireEvent.click(screen.getByRole("radio", { name: "Personal" }));
    expect(screen.queryByTestId("ratio-change-note")).toBeNull();
  });
});

import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Category } from "../commands";
import { SplitEditor, type SplitLoad } from "./SplitEditor";

const categories = [
  { id: 1, name: "Groceries", flow_type_group: "outflow", is_active: true },
  { id: 2, name: "Household", flow_type_group: "outflow", is_active: true },
  { id: 3, name: "Salary", flow_type_group: "inflow", is_active: true },
] as Category[];

function open(loaded: SplitLoad | Error, onSave = vi.fn(async () => {})) {
  const onClose = vi.fn();
  const onClear = vi.fn(async () => {});
  render(
    <SplitEditor
      flowType="outflow"
      parentAmount={10000}
      categories={categories}
      load={() => (loaded instanceof Error ? Promise.reject(loaded) : Promise.resolve(loaded))}
      onSave={onSave}
      onClear={onClear}
      onClose={onClose}
    />,
  );
  return { onSave, onClose, onClear };
}

const save = () => screen.getByRole("button", { name: "Save split" });

describe("SplitEditor", () => {
  it("divides an unsplit amount: the remainder follows the typed row, and save sends both parts", async () => {
    const { onSave, onClose } = open({ rows: [{ category_id: 1, amount: "100,00" }, { category_id: 0, amount: "" }], hadSplits: false });
    const amount = await screen.findByPlaceholderText("0,00");
    expect(screen.queryByText("Remove split")).toBeNull();
    fireEvent.change(amount, { target: { value: "30" } });
    expect((screen.getByLabelText("Remainder (auto)") as HTMLInputElement).value).toBe("70,00");
    expect((save() as HTMLButtonElement).disabled).toBe(true); // the second row has no category yet
    fireEvent.change(screen.getAllByRole("combobox")[1]!, { target: { value: "2" } });
    fireEvent.click(save());
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onSave).toHaveBeenCalledWith([
      { category_id: 1, amount: 7000, note: null },
      { category_id: 2, amount: 3000, note: null },
    ]);
  });

  it("over-allocating disables save and says so", async () => {
    open({ rows: [{ category_id: 1, amount: "" }, { category_id: 2, amount: "" }], hadSplits: true });
    fireEvent.change(await screen.findByPlaceholderText("0,00"), { target: { value: "100,00" } });
    expect(screen.getByText("The entered amounts exceed the total.")).toBeTruthy();
    expect((save() as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Remove split")).toBeTruthy();
  });

  it("a refused save keeps the dialog and the rows, with the mapped text", async () => {
    const onSave = vi.fn(async () => Promise.reject({ kind: "validation", message: "Split amounts must add up" }));
    const { onClose } = open({ rows: [{ category_id: 1, amount: "" }, { category_id: 2, amount: "40,00" }], hadSplits: true }, onSave);
    await screen.findByPlaceholderText("0,00");
    fireEvent.click(save());
    expect(await screen.findByRole("alert")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByPlaceholderText("0,00") as HTMLInputElement).value).toBe("40,00");
  });

  it("a failed load shows its text and no rows", async () => {
    open(new Error("gone"));
    expect(await screen.findByRole("alert")).toBeTruthy();
    expect(screen.queryAllByTestId("split-row")).toHaveLength(0);
    expect((save() as HTMLButtonElement).disabled).toBe(true);
  });
});

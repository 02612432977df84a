import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useSettingsStore } from "../../stores/settings";
import { ApplyRelatedDialog } from "./dialogs";
import { category, stagingRow } from "./testing";

afterEach(() => act(() => useSettingsStore.setState({ values: {} })));

// The source row was just set to Boodschappen; of the three rows of the same counterparty, one is its twin.
const source = stagingRow(1, { raw_counterparty: "Jumbo", raw_description: "Pinbetaling", suggested_category_id: 2 });
const twin = stagingRow(2, { raw_counterparty: "Jumbo", raw_description: "Pinbetaling" });
const otherDay = stagingRow(3, { raw_counterparty: "Jumbo", raw_description: "Pinbetaling", parsed_date: "2025-03-08" });
const income = stagingRow(4, { raw_counterparty: "Jumbo", raw_description: "Pinbetaling", suggested_flow_type: "inflow" });

function open() {
  act(() => useSettingsStore.setState({ values: { language: "en" } }));
  const onApply = vi.fn(() => Promise.resolve());
  const onClose = vi.fn();
  render(
    <ApplyRelatedDialog
      related={{ source, proposal: { flow_type: "outflow", category_id: 2, is_refund: false }, candidates: [twin, otherDay, income] }}
      categories={[category(2, "Boodschappen")]}
      onApply={onApply}
      onClose={onClose}
    />,
  );
  return { onApply, onClose, list: screen.getByRole("listbox") };
}

describe("the related rows dialog from the keyboard", () => {
  it("opens on its list with the identical row ticked, and Enter applies", async () => {
    const { onApply, list } = open();
    expect(document.activeElement).toBe(list);
    expect(screen.getAllByRole("option").map((o) => o.getAttribute("aria-selected"))).toEqual(["true", "false", "false"]);
    // Space ticks the highlighted row; the arrows move the highlight.
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: " " });
    await act(async () => fireEvent.keyDown(list, { key: "Enter" }));
    expect(onApply).toHaveBeenCalledWith(new Set([2, 3]));
  });

  it("Escape skips without applying", () => {
    const { onApply, onClose, list } = open();
    fireEvent.keyDown(list, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
    expect(onApply).not.toHaveBeenCalled();
  });
});

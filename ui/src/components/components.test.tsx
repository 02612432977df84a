import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { monthNames } from "../i18n";
import { useSettingsStore } from "../stores/settings";
import { ConfirmProvider, useConfirm, type ConfirmRequest } from "./ConfirmProvider";
import { MonthPicker } from "./MonthPicker";

afterEach(() => {
  vi.useRealTimers();
  act(() => useSettingsStore.setState({ values: {} }));
});

function Asker({ request, onAnswer }: { request: string | ConfirmRequest; onAnswer(v: boolean): void }) {
  const confirm = useConfirm();
  return (
    <button type="button" onClick={() => void confirm(request).then(onAnswer)}>
      ask
    </button>
  );
}

function ask(request: string | ConfirmRequest) {
  const onAnswer = vi.fn();
  render(
    <ConfirmProvider>
      <Asker request={request} onAnswer={onAnswer} />
    </ConfirmProvider>,
  );
  // A real click focuses the button it presses.
  screen.getByText("ask").focus();
  fireEvent.click(screen.getByText("ask"));
  return onAnswer;
}

describe("ConfirmProvider", () => {
  it("a plain text shows no title, the default labels, and answers false on the backdrop", async () => {
    const onAnswer = ask("Delete this?");
    const dialog = screen.getByRole("dialog", { name: "Delete this?" });
    expect(dialog.querySelector("h2")).toBeNull();
    expect(screen.getByText("Confirm")).toBeTruthy();
    expect(screen.getByText("Cancel")).toBeTruthy();
    fireEvent.click(screen.getByTestId("confirm-backdrop"));
    await act(async () => {});
    expect(onAnswer).toHaveBeenCalledWith(false);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("speaks Dutch and answers true on confirm", async () => {
    act(() => useSettingsStore.setState({ values: { language: "nl" } }));
    const onAnswer = ask({ title: "Verwijderen?", message: "Zeker weten?", destructive: true });
    screen.getByRole("dialog", { name: "Verwijderen?" });
    expect(screen.getByText("Annuleren")).toBeTruthy();
    fireEvent.click(screen.getByText("Bevestigen"));
    await act(async () => {});
    expect(onAnswer).toHaveBeenCalledWith(true);
  });

  it("keeps the confirming button disabled until the box is ticked, and starts unticked when reopened", async () => {
    const onAnswer = ask({ message: "Delete the account?", checkboxLabel: "I understand", confirmLabel: "Delete" });
    const confirmButton = () => screen.getByText("Delete") as HTMLButtonElement;
    expect(confirmButton().disabled).toBe(true);
    fireEvent.click(confirmButton());
    expect(onAnswer).not.toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText("I understand"));
    expect(confirmButton().disabled).toBe(false);
    fireEvent.click(screen.getByText("Cancel"));
    await act(async () => {});
    expect(onAnswer).toHaveBeenCalledWith(false);
    fireEvent.click(screen.getByText("ask"));
    expect((screen.getByLabelText("I understand") as HTMLInputElement).checked).toBe(false);
    expect(confirmButton().disabled).toBe(true);
  });

  it("takes the focus on cancel, keeps Tab inside, answers no on Escape and gives the focus back", async () => {
    const onAnswer = ask({ message: "Restore this point?", checkboxLabel: "I understand", confirmLabel: "Restore" });
    const dialog = screen.getByRole("dialog", { name: "Restore this point?" });
    const cancel = screen.getByText("Cancel");
    expect(document.activeElement).toBe(cancel);
    // The confirming button is disabled until the box is ticked: Tab from cancel wraps to the box.
    fireEvent.keyDown(cancel, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByLabelText("I understand"));
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(cancel);
    // Once ticked, the confirming button is the last stop, and Tab from it wraps to the box.
    fireEvent.click(screen.getByLabelText("I understand"));
    screen.getByText("Restore").focus();
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByLabelText("I understand"));
    expect(dialog.contains(document.activeElement)).toBe(true);

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await act(async () => {});
    expect(onAnswer).toHaveBeenCalledWith(false);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByText("ask"));
  });

  it("refuses to work outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Asker request="x" onAnswer={() => {}} />)).toThrow("useConfirm must be used within ConfirmProvider");
  });
});

function Picker(props: { year: number; month: number; yearView?: boolean; onSelect?: (y: number, m: number) => void; onYearSelect?: (y: number) => void }) {
  const [open, setOpen] = useState(true);
  return open ? (
    <MonthPicker
      year={props.year}
      month={props.month}
      yearView={props.yearView}
      monthNames={monthNames("nl")}
      onSelect={props.onSelect ?? (() => {})}
      onYearSelect={props.onYearSelect}
      onClose={() => setOpen(false)}
    />
  ) : (
    <span>closed</span>
  );
}

const pressed = () => screen.queryAllByRole("button", { pressed: true }).map((b) => b.textContent);

describe("MonthPicker", () => {
  it("highlights the shown month and labels months by their first three letters", () => {
    render(<Picker year={2024} month={3} onYearSelect={() => {}} />);
    expect(pressed()).toEqual(["Maa"]);
    fireEvent.click(screen.getByLabelText("▶"));
    expect(pressed()).toEqual([]);
  });

  it("in a year view highlights the year and no month", () => {
    render(<Picker year={2024} month={3} yearView onYearSelect={() => {}} />);
    expect(pressed()).toEqual(["2024"]);
    fireEvent.click(screen.getByLabelText("◀"));
    expect(pressed()).toEqual([]);
  });

  it("marks the calendar's current month in sage", () => {
    vi.useFakeTimers({ now: new Date(2025, 5, 15), toFake: ["Date"] });
    render(<Picker year={2025} month={1} />);
    expect((screen.getByText("Jun") as HTMLElement).style.color).toBe("var(--color-sage)");
    expect((screen.getByText("Mei") as HTMLElement).style.color).not.toBe("var(--color-sage)");
  });

  it("selects a month of the displayed year, and Today the current month from any year", () => {
    vi.useFakeTimers({ now: new Date(2025, 5, 15), toFake: ["Date"] });
    const onSelect = vi.fn();
    const { unmount } = render(<Picker year={2024} month={3} onSelect={onSelect} />);
    fireEvent.click(screen.getByLabelText("◀"));
    fireEvent.click(screen.getByText("Okt"));
    expect(onSelect).toHaveBeenLastCalledWith(2023, 10);
    expect(screen.getByText("closed")).toBeTruthy();
    unmount();
    render(<Picker year={2020} month={3} onSelect={onSelect} />);
    fireEvent.click(screen.getByText("Today"));
    expect(onSelect).toHaveBeenLastCalledWith(2025, 6);
  });

  it("the year button chooses the displayed year; a press outside closes", () => {
    const onYearSelect = vi.fn();
    render(
      <div>
        <span>outside</span>
        <Picker year={2024} month={3} onYearSelect={onYearSelect} />
      </div>,
    );
    fireEvent.click(screen.getByLabelText("▶"));
    fireEvent.click(screen.getByTitle("Show full year"));
    expect(onYearSelect).toHaveBeenCalledWith(2025);
    expect(screen.getByText("closed")).toBeTruthy();
  });

  it("closes on a mouse press outside the card", () => {
    render(
      <div>
        <span>outside</span>
        <Picker year={2024} month={3} />
      </div>,
    );
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(screen.getByText("closed")).toBeTruthy();
  });
});

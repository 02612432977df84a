// The shared pieces of the screens: the month switcher, the editable list, the file chooser button and the colour picker.
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ColorPicker } from "./ColorPicker";
import { EditableList, EditForm } from "./EditableList";
import { FileChooserButton } from "./FileChooserButton";
import { MonthSwitcher } from "./MonthSwitcher";

function Switcher({ year, month }: { year: number; month: number }) {
  const [shown, setShown] = useState({ year, month });
  return (
    <MonthSwitcher
      year={shown.year}
      month={shown.month}
      onChange={(y, m) => setShown({ year: y, month: m })}
      testId="period"
      fontSize={32}
    />
  );
}

describe("MonthSwitcher", () => {
  it.each([
    // start, button, shown after
    [2026, 1, "Previous month", "December 2025"],
    [2025, 12, "Next month", "January 2026"],
    [2025, 6, "Next month", "July 2025"],
  ] as const)("%i-%i, %s: %s", (year, month, button, shown) => {
    render(<Switcher year={year} month={month} />);
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(screen.getByTestId("period").textContent).toBe(shown);
  });

  it("opens the month picker on the month and shows the month chosen there", () => {
    render(<Switcher year={2025} month={3} />);
    expect(screen.queryByRole("button", { name: /Oct/ })).toBeNull();
    fireEvent.click(screen.getByTestId("period"));
    fireEvent.click(screen.getByRole("button", { name: /Oct/ }));
    expect(screen.getByTestId("period").textContent).toBe("October 2025");
  });
});

describe("EditableList", () => {
  const list = (form: boolean, empty: boolean) => (
    <EditableList
      addLabel="Add debt"
      onAdd={() => undefined}
      empty={empty}
      emptyText="No debts yet"
      form={
        form && (
          <EditForm testId="debt-form" title="New debt" columns={2} onSave={() => undefined} onCancel={() => undefined}>
            <input aria-label="Name" />
          </EditForm>
        )
      }
    >
      {!empty && <div data-testid="entry" />}
    </EditableList>
  );

  it.each([
    // form open, list empty → empty note, entries
    [false, true, true, 0],
    [true, true, false, 0],
    [false, false, false, 1],
    [true, false, false, 1],
  ])("form %s, empty %s: note %s, %i entries", (form, empty, note, entries) => {
    render(list(form, empty));
    expect(screen.getByRole("button", { name: "+ Add debt" })).toBeTruthy();
    expect(screen.queryByText("No debts yet") !== null).toBe(note);
    expect(screen.queryByTestId("debt-form") !== null).toBe(form);
    expect(screen.queryAllByTestId("entry")).toHaveLength(entries);
  });

  it("the form has its title, its fields, Save and Cancel", () => {
    const onSave = vi.fn();
    const onCancel = vi.fn();
    render(
      <EditForm testId="goal-form" title="Edit goal" columns={3} onSave={onSave} onCancel={onCancel}>
        <input aria-label="Name" />
      </EditForm>,
    );
    expect(screen.getByText("Edit goal")).toBeTruthy();
    expect(screen.getByLabelText("Name")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("FileChooserButton", () => {
  const file = (name: string) => new File(["x"], name, { type: "text/plain" });

  it("hands over the chosen files and empties the chooser once they are taken in", async () => {
    let finish: () => void = () => undefined;
    const onFiles = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    render(
      <FileChooserButton busy={false} testId="chooser" onFiles={onFiles} className="" style={{}}>
        Attach
      </FileChooserButton>,
    );
    const input = screen.getByTestId("chooser") as HTMLInputElement;
    const files = [file("a.pdf"), file("b.png")];
    Object.defineProperty(input, "value", { value: "C:\\fakepath\\a.pdf", writable: true, configurable: true });
    fireEvent.change(input, { target: { files } });
    expect(onFiles).toHaveBeenCalledWith(files);
    expect(input.value).not.toBe("");
    finish();
    await waitFor(() => expect(input.value).toBe(""));
  });

  it("ignores a chooser closed without files, and is disabled while busy", () => {
    const onFiles = vi.fn(async () => undefined);
    render(
      <FileChooserButton busy testId="chooser" onFiles={onFiles} className="" style={{}}>
        Attach
      </FileChooserButton>,
    );
    fireEvent.change(screen.getByTestId("chooser"), { target: { files: [] } });
    expect(onFiles).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Attach" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("ColorPicker", () => {
  // From the sliders' start (hue 140, saturation 40, lightness 40), each slider moves its own channel alone.
  it.each([
    ["hue", 0, 360, 0, "#8f3d3d"],
    ["saturation", 0, 100, 100, "#00cc44"],
    ["lightness", 10, 90, 80, "#b8e0c5"],
  ])("the %s slider runs from %i to %i and moves only its channel", (label, min, max, value, hex) => {
    const onChange = vi.fn();
    render(<ColorPicker value={null} onChange={onChange} presets={["#4f6849"]} />);
    fireEvent.click(screen.getByRole("button", { name: "More colors" }));
    const slider = screen.getByRole("slider", { name: label }) as HTMLInputElement;
    expect([slider.min, slider.max, slider.value]).toEqual([String(min), String(max), String(label === "hue" ? 140 : 40)]);
    fireEvent.change(slider, { target: { value: String(value) } });
    expect(onChange).toHaveBeenCalledWith(hex);
  });

  it("draws each slider with the colours it would give at the other channels", () => {
    render(<ColorPicker value="#336699" onChange={() => {}} presets={[]} />);
    fireEvent.click(screen.getByRole("button", { name: "More colors" }));
    const background = (label: string) => (screen.getByRole("slider", { name: label }) as HTMLInputElement).style.background;
    // jsdom writes the slider's hsl() stops as rgb(): #336699 is hue 210, saturation 50, lightness 40.
    expect(background("hue")).toBe(
      "linear-gradient(to right, rgb(153, 51, 51), rgb(153, 153, 51), rgb(51, 153, 51), rgb(51, 153, 153), rgb(51, 51, 153), rgb(153, 51, 153), rgb(153, 51, 51))",
    );
    expect(background("saturation")).toBe("linear-gradient(to right, rgb(102, 102, 102), rgb(0, 102, 204))");
    expect(background("lightness")).toBe("linear-gradient(to right, rgb(13, 26, 38), rgb(64, 128, 191), rgb(217, 230, 242))");
  });
});

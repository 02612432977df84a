import { fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { returnFocusTo, useFocusTrap } from "./useFocusTrap";

function Dialog({ onClose }: { onClose(): void }) {
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref, onClose);
  return (
    <div>
      <button type="button">outside</button>
      <div ref={ref} role="dialog">
        <button type="button">first</button>
        <button type="button" disabled>
          off
        </button>
        <input aria-label="middle" />
        <button type="button">last</button>
      </div>
    </div>
  );
}

describe("useFocusTrap", () => {
  it("Escape calls the close callback and stops there", () => {
    const onClose = vi.fn();
    const outer = vi.fn();
    window.addEventListener("keydown", outer);
    render(<Dialog onClose={onClose} />);
    fireEvent.keyDown(screen.getByText("first"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
    window.removeEventListener("keydown", outer);
  });

  it("Tab wraps from the last enabled control to the first, Shift+Tab the other way", () => {
    render(<Dialog onClose={() => {}} />);
    screen.getByText("last").focus();
    fireEvent.keyDown(screen.getByText("last"), { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByText("first"));
    fireEvent.keyDown(screen.getByText("first"), { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByText("last"));
  });

  it("leaves a Tab in the middle alone", () => {
    render(<Dialog onClose={() => {}} />);
    const middle = screen.getByLabelText("middle");
    middle.focus();
    const event = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    middle.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });
});

describe("returnFocusTo", () => {
  it("waits for a control that is disabled while its screen reloads, unless the focus went elsewhere", async () => {
    render(
      <div>
        <button type="button" disabled>
          opener
        </button>
        <button type="button">other</button>
      </div>,
    );
    const opener = screen.getByText("opener") as HTMLButtonElement;
    returnFocusTo(opener);
    expect(document.activeElement).toBe(document.body);
    opener.disabled = false;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    expect(document.activeElement).toBe(opener);

    opener.blur();
    opener.disabled = true;
    returnFocusTo(opener);
    screen.getByText("other").focus();
    opener.disabled = false;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    expect(document.activeElement).toBe(screen.getByText("other"));
  });
});

import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState, type ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { Modal } from "./Modal";

/** A page with a button that opens the dialog, as the screens open theirs. */
function Page({ busy = false, focusOnOpen = false, children }: { busy?: boolean; focusOnOpen?: boolean; children?: ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button type="button" onClick={() => setOpen(true)}>
        Copy to next month
      </button>
      <button type="button">behind</button>
      {open && (
        <Modal title="Copy budgets" width={360} busy={busy} focusOnOpen={focusOnOpen} testId="dialog" onClose={() => setOpen(false)}>
          {children ?? (
            <>
              <p>Nothing to fill in.</p>
              <button type="button" onClick={() => setOpen(false)}>
                Cancel
              </button>
              <button type="button">Copy</button>
            </>
          )}
        </Modal>
      )}
    </div>
  );
}

async function openFrom(ui: ReactNode) {
  const user = userEvent.setup();
  render(ui);
  const opener = screen.getByRole("button", { name: "Copy to next month" });
  await user.click(opener);
  return { user, opener, dialog: screen.getByRole("dialog", { name: "Copy budgets" }) };
}

describe("Modal", () => {
  it("closes on Escape right after opening, without a click inside, and hands the focus back to its opener", async () => {
    const { user, opener, dialog } = await openFrom(<Page />);
    expect(dialog.contains(document.activeElement)).toBe(true);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("keeps Tab inside the panel from the start", async () => {
    const { user } = await openFrom(<Page />);
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    await user.tab();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
  });

  it.each([
    ["the panel, when it has no field", {}, "dialog"],
    ["its first field", { children: <><input aria-label="first" /><input aria-label="second" /></> }, "first"],
    ["the field a child focuses itself", { children: <><input aria-label="first" /><input aria-label="second" autoFocus /></> }, "second"],
    ["the panel, when asked to, before any field", { focusOnOpen: true, children: <input aria-label="first" /> }, "dialog"],
  ] as const)("gives the focus on opening to %s", async (_, props, expected) => {
    const { dialog } = await openFrom(<Page {...props} />);
    expect(document.activeElement).toBe(expected === "dialog" ? dialog : screen.getByLabelText(expected));
  });

  it("stays open on Escape while its action runs", async () => {
    const { user, dialog } = await openFrom(<Page busy />);
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBe(dialog);
    expect(dialog.contains(document.activeElement)).toBe(true);
  });

  it("hands the focus back after a close by its own button too", async () => {
    const { user, opener } = await openFrom(<Page />);
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

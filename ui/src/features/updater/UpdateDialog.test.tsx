import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../shell", () => ({
  invoke: () => new Promise(() => {}),
  relaunch: () => new Promise(() => {}),
  listen: () => Promise.resolve(() => {}),
}));

const { useUpdateStore } = await import("../../stores/update");
const { UpdateDialogHost } = await import("./UpdateDialog");

const show = (values: Partial<ReturnType<typeof useUpdateStore.getState>>) =>
  useUpdateStore.setState({ update: null, version: null, notes: null, progress: null, error: null, ...values });

beforeEach(() => show({ status: "idle" }));

describe("the update dialog", () => {
  it("shows nothing while idle", () => {
    render(<UpdateDialogHost />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("offers an available release with its notes, takes the focus, and closes on Escape or the backdrop", () => {
    show({ status: "available", version: "1.0.0", notes: "One\nTwo", update: {} as never });
    render(<UpdateDialogHost />);
    const dialog = screen.getByRole("dialog", { name: "Software update" });
    expect(document.activeElement).toBe(dialog);
    expect(screen.getByText("Version 1.0.0 is available.")).toBeTruthy();
    expect(screen.getByTestId("update-notes").textContent).toBe("One\nTwo");
    expect(screen.getByRole("button", { name: "Later" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Install" })).toBeTruthy();
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(useUpdateStore.getState().status).toBe("idle");

    act(() => show({ status: "uptodate" }));
    fireEvent.click(screen.getByTestId("update-backdrop"));
    expect(useUpdateStore.getState().status).toBe("idle");
  });

  it.each([
    ["checking", "Checking for updates…"],
    ["uptodate", "You're on the latest version."],
    ["error", "Couldn't check for updates"],
  ] as const)("shows %s with one Close button", (status, text) => {
    show({ status });
    render(<UpdateDialogHost />);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Close"]);
    if (status === "error") expect(screen.getByRole("alert").textContent).toBe(text);
  });

  it.each([
    ["downloading", 0.426, "43%", "1"],
    ["downloading", null, "100%", "0.5"],
    ["installing", 1, "100%", "1"],
  ] as const)("cannot be closed while %s (progress %s)", (status, progress, width, opacity) => {
    show({ status, progress });
    render(<UpdateDialogHost />);
    expect(screen.queryAllByRole("button")).toHaveLength(0);
    const bar = screen.getByTestId("update-progress");
    expect(bar.style.width).toBe(width);
    expect(bar.style.opacity).toBe(opacity);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.click(screen.getByTestId("update-backdrop"));
    expect(useUpdateStore.getState().status).toBe(status);
  });
});

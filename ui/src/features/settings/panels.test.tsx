import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { answerer } from "../../test/answer";
import { backend } from "../../test/shell";
import { ConfirmProvider } from "../../components/ConfirmProvider";
import { RestorePointsPanel } from "./RestorePointsPanel";
import { DataExportPanel } from "./DataExportPanel";
import { usePersonStore } from "../../stores/persons";
import { seedAnswer } from "../../test/cache";

vi.mock("../../shell", async () => ({
  ...(await import("../../test/shell")),
  getVersion: () => Promise.resolve("0.9.1"),
}));

// The machine may be busy; these tests wait on nothing but their own answers.
vi.setConfig({ testTimeout: 30_000 });

const answer = answerer(backend);

const click = async (name: string) => {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await flush();
  });
};

describe("RestorePointsPanel", () => {
  const point = { filename: "corvanest_manual_20250101_100000-1.db", path: "/data/backups/p.db", size: 1023, created_at: "2025-01-01 10:00:00" };
  const panel = () =>
    render(
      <ConfirmProvider>
        <RestorePointsPanel />
      </ConfirmProvider>,
    );
  const confirmRestore = async () => {
    await act(async () => {
      fireEvent.click(screen.getAllByRole("button", { name: "Restore" }).at(-1)!);
      await flush();
    });
  };

  it("sends nothing when cancelled, and says why a confirmed restore was refused", async () => {
    panel();
    expect(screen.queryByText("RESTORE POINTS")).toBeNull();
    await answer("list_backups", [point]);
    expect(screen.getByText("Made by you")).toBeTruthy();
    expect(screen.getByText("1 January 2025, 10:00 · 1023 B")).toBeTruthy();

    await click("Restore");
    await click("Cancel");
    expect(backend.calls).toHaveLength(0);

    await click("Restore");
    expect(screen.getByRole("dialog").textContent).toContain('Go back to "Made by you, 1 January 2025, 10:00"?');
    await confirmRestore();
    expect(backend.calls.map((c) => [c.cmd, c.args])).toEqual([["restore_backup", { backupPath: "/data/backups/p.db" }]]);
    // The file went missing between the listing and the restore.
    await answer("restore_backup", { kind: "not_found", code: null, message: "no such file" }, true);
    expect(screen.getByRole("alert").textContent).toBe("This item couldn't be found. It may have been removed.");
  });

  it("marks the button unavailable while a restore point is made, keeps the focus on it, and lists the new one after", async () => {
    panel();
    await answer("list_backups", []);
    expect(screen.getByText("No restore points yet.")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Create restore point" }).focus());
    await click("Create restore point");
    const busy = screen.getByRole("button", { name: "Creating…" });
    expect(busy.getAttribute("aria-disabled")).toBe("true");
    expect(document.activeElement).toBe(busy);
    // A second press while it works makes no second restore point.
    await click("Creating…");
    expect(backend.calls.filter((c) => c.cmd === "create_backup")).toHaveLength(1);
    await answer("create_backup", point);
    expect(screen.getByRole("button", { name: "Creating…" }).getAttribute("aria-disabled")).toBe("true");
    await answer("list_backups", [point]);
    const ready = screen.getByRole("button", { name: "Create restore point" });
    expect(ready.getAttribute("aria-disabled")).toBe("false");
    expect(document.activeElement).toBe(ready);
    expect(screen.getAllByTestId("restore-point")).toHaveLength(1);
  });
});

describe("DataExportPanel", () => {
  const year = new Date().getFullYear();
  const month = new Date().getMonth() + 1;

  function setUp() {
    act(() => {
      seedAnswer("list_persons", {}, [
        { id: 1, name: "Me", is_primary: true, planning_start_year: null },
        { id: 2, name: "Sam", is_primary: false, planning_start_year: null },
      ]);
      usePersonStore.setState({ activePersonId: 1 });
    });
    render(<DataExportPanel />);
  }

  it("sends no period for all transactions while the budgets keep the chosen month", async () => {
    setUp();
    await act(async () => {
      fireEvent.change(screen.getByLabelText("Include:"), { target: { value: "all" } });
      fireEvent.change(screen.getByLabelText("Profile:"), { target: { value: "2" } });
    });
    expect(screen.getByText("Only applies to the budget export below — transactions use the scope above.")).toBeTruthy();
    await click("Export CSV…");
    await click("Export CSV…"); // a second click while the save dialog is open does nothing
    expect(backend.calls.filter((c) => c.cmd === "export_transactions_csv_to_file")).toHaveLength(1);
    const csv = backend.take("export_transactions_csv_to_file");
    expect(csv.args).toEqual({ personId: 2, year: null, month: null });
    await act(async () => {
      csv.resolve("/home/me/tx.csv");
      await flush();
    });
    await click("Export Budgets…");
    expect(backend.take("export_budgets_json_to_file").args).toEqual({ personId: 2, year, month });
  });

  it("shows a cancelled save for three seconds, a failure as its one text, and a saved path", async () => {
    setUp();
    await click("Export JSON…");
    expect(screen.getByRole("status").textContent).toBe("Saving…");
    expect(backend.calls.map((c) => c.args)).toEqual([{ personId: 1, year, month }]);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      backend.take("export_transactions_json_to_file").resolve(null);
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(screen.getByRole("status").textContent).toBe("Cancelled — nothing was saved.");
      await act(() => vi.advanceTimersByTimeAsync(2900));
      expect(screen.getByRole("status").textContent).toBe("Cancelled — nothing was saved.");
      await act(() => vi.advanceTimersByTimeAsync(100));
      expect(screen.queryByRole("status")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
    expect(screen.queryByRole("alert")).toBeNull();

    await click("Export CSV…");
    await answer("export_transactions_csv_to_file", { kind: "validation", code: null, message: "bad scope" }, true);
    expect(screen.getByRole("alert").textContent).toBe("Export failed");

    await click("Export Budgets…");
    expect(screen.queryByRole("alert")).toBeNull();
    await answer("export_budgets_json_to_file", "/home/me/budgets.json");
    expect(screen.getByTestId("export-saved-path").textContent).toBe("/home/me/budgets.json");
  });

  it("keeps the export buttons off while the profiles are unavailable, but still shows the database path", async () => {
    render(<DataExportPanel />);
    expect(screen.getByRole("status").textContent).toContain("Loading profiles");
    await answer("list_persons", { kind: "database", code: null, message: "x" }, true);
    expect(screen.getByRole("alert").textContent).toContain("Profiles couldn't be loaded, so export is unavailable.");
    expect(screen.getByRole("button", { name: "Export CSV…" })).toHaveProperty("disabled", true);
    expect(screen.queryByLabelText("Profile:")).toBeNull();
    await click("Show path");
    await answer("get_db_path", "/data/corvanest.db");
    expect(screen.getByTestId("db-path").textContent).toBe("/data/corvanest.db");
  });
});

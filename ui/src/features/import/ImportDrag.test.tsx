import { seedAnswer } from "../../test/cache";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createFakeBackend, flush } from "../../test/fakeBackend";

// The shell's own event transport is kept: the drags below arrive the way the window's shell delivers them.
const backend = createFakeBackend();
vi.mock("../../shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shell")>()),
  invoke: (cmd: string, args?: Record<string, unknown>) => backend.invoke(cmd, args),
}));

const { ImportScreen } = await import("./ImportScreen");
const { ConfirmProvider } = await import("../../components/ConfirmProvider");
const { useNavStore } = await import("../../stores/nav");
const { usePersonStore } = await import("../../stores/persons");
const { useSettingsStore } = await import("../../stores/settings");

vi.setConfig({ testTimeout: 30_000 });

function drag(kind: "over" | "leave") {
  act(() => {
    window.dispatchEvent(new CustomEvent("tarnovelle:event", { detail: { event: "window:file-drag", payload: { kind } } }));
  });
}

describe("ImportScreen's drop area under the window's file drags", () => {
  const cases: { name: string; view: "import" | "dashboard"; account: boolean; steps: ("over" | "leave")[]; lit: boolean }[] = [
    { name: "a drag over the window lights it", view: "import", account: true, steps: ["over"], lit: true },
    { name: "leaving clears it", view: "import", account: true, steps: ["over", "leave"], lit: false },
    { name: "a drag coming back lights it again", view: "import", account: true, steps: ["over", "leave", "over"], lit: true },
    { name: "without an account it stays unlit", view: "import", account: false, steps: ["over"], lit: false },
    { name: "a hidden screen stays unlit", view: "dashboard", account: true, steps: ["over"], lit: false },
  ];
  for (const { name, view, account, steps, lit } of cases) {
    it(name, async () => {
      act(() => {
        useSettingsStore.setState({ values: { language: "en" }, loaded: true });
        usePersonStore.setState({ activePersonId: 1 });
        seedAnswer("list_accounts", { personId: 1 }, [{ id: 4, person_id: 1, name: "Betaal", bank_name: "ING", account_type: "current" } as never]);
        useNavStore.setState({ activeView: view });
      });
      const { unmount } = render(
        <ConfirmProvider>
          <ImportScreen />
        </ConfirmProvider>,
      );
      await act(flush); // the event listeners are registered
      fireEvent.change(screen.getByLabelText("Account"), { target: { value: account ? "4" : "" } });
      const area = screen.getByTestId("drop-zone");
      expect(area.getAttribute("aria-disabled")).toBe(String(!account));
      for (const kind of steps) drag(kind);
      expect(area.dataset.dragOver).toBe(String(lit));
      unmount();
      backend.calls.splice(0);
    });
  }
});

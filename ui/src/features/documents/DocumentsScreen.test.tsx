import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createFakeBackend, flush } from "../../test/fakeBackend";

// The shell's own event transport is kept: the events below arrive the way the window's shell delivers them.
const backend = createFakeBackend();
vi.mock("../../shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shell")>()),
  invoke: (cmd: string, args?: Record<string, unknown>) => backend.invoke(cmd, args),
}));

const { DocumentsScreen } = await import("./DocumentsScreen");
const { ConfirmProvider } = await import("../../components/ConfirmProvider");
const { useNavStore } = await import("../../stores/nav");
const { usePersonStore } = await import("../../stores/persons");
const { useSettingsStore } = await import("../../stores/settings");

vi.setConfig({ testTimeout: 30_000 });

type Step = ["drag", "over" | "leave"] | ["drop"];

function deliver(step: Step) {
  const detail =
    step[0] === "drag"
      ? { event: "window:file-drag", payload: { kind: step[1] } }
      : { event: "window:file-drop", payload: { paths: [], position: { x: 600, y: 400 } } };
  act(() => {
    window.dispatchEvent(new CustomEvent("tarnovelle:event", { detail }));
  });
}

// Answers every load the screen asks for with nothing, until it shows its empty box.
async function showEmptyScreen() {
  for (let round = 0; round < 10 && !screen.queryByTestId("documents-empty"); ++round) {
    await act(async () => {
      for (const call of backend.calls.splice(0)) call.resolve(call.cmd === "document_tags_map" ? {} : []);
      await flush();
    });
  }
  return screen.getByTestId("documents-empty");
}

describe("DocumentsScreen's drag highlight", () => {
  const cases: { name: string; view: "documents" | "dashboard"; steps: Step[]; lit: boolean }[] = [
    { name: "a file drag over the window lights the drop area", view: "documents", steps: [["drag", "over"]], lit: true },
    { name: "leaving clears it", view: "documents", steps: [["drag", "over"], ["drag", "leave"]], lit: false },
    { name: "a drop clears it", view: "documents", steps: [["drag", "over"], ["drop"]], lit: false },
    { name: "a drag coming back lights it again", view: "documents", steps: [["drag", "over"], ["drag", "leave"], ["drag", "over"]], lit: true },
    { name: "a hidden screen stays unlit", view: "dashboard", steps: [["drag", "over"]], lit: false },
  ];
  for (const { name, view, steps, lit } of cases) {
    it(name, async () => {
      act(() => {
        useSettingsStore.setState({ values: { language: "en" } } as never);
        usePersonStore.setState({ activePersonId: 1 });
        useNavStore.setState({ activeView: view });
      });
      const { unmount } = render(
        <ConfirmProvider>
          <DocumentsScreen />
        </ConfirmProvider>,
      );
      const box = await showEmptyScreen();
      expect(box.dataset.dragOver).toBe("false");
      await act(flush); // the event listeners are registered
      for (const step of steps) deliver(step);
      expect(box.dataset.dragOver).toBe(String(lit));
      expect(box.getAttribute("style")).toContain(lit ? "dashed var(--color-sage)" : "dashed var(--rule)");
      unmount();
      backend.calls.splice(0);
    });
  }
});

describe("DocumentsScreen's loads", () => {
  it("a failed load of the documents or of the tags is shown in the failure notice", async () => {
    const { useFailureStore } = await import("../../lib/failures");
    act(() => {
      useSettingsStore.setState({ values: { language: "en" } } as never);
      usePersonStore.setState({ activePersonId: 1 });
      useNavStore.setState({ activeView: "documents" });
      useFailureStore.setState({ failures: [] });
    });
    const { unmount } = render(
      <ConfirmProvider>
        <DocumentsScreen />
      </ConfirmProvider>,
    );
    await act(async () => {
      await flush();
      for (const call of backend.calls.splice(0)) {
        if (call.cmd === "list_documents" || call.cmd === "list_tags") call.reject(new Error("disk I/O error"));
        else call.resolve(call.cmd === "document_tags_map" ? {} : []);
      }
      await flush();
    });
    expect(useFailureStore.getState().failures.map((f) => f.text)).toEqual(["Some data could not be loaded. What you see may be out of date."]);
    unmount();
    backend.calls.splice(0);
  });
});

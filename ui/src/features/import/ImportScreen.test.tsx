import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createFakeBackend, flush } from "../../test/fakeBackend";

const backend = createFakeBackend();
vi.mock("../../shell", () => ({
  invoke: (cmd: string, args?: Record<string, unknown>) => backend.invoke(cmd, args),
  listen: () => Promise.resolve(() => {}),
  onFileDrop: () => Promise.resolve(() => {}),
}));

const { ImportScreen } = await import("./ImportScreen");
const { ConfirmProvider } = await import("../../components/ConfirmProvider");
const { useAccountStore } = await import("../../stores/accounts");
const { usePersonStore } = await import("../../stores/persons");
const { useSettingsStore } = await import("../../stores/settings");

vi.setConfig({ testTimeout: 30_000 });

describe("ImportScreen", () => {
  it.each(["New import", "History"])("offers the guide to the banks' downloads on the %s tab", async (tab) => {
    act(() => {
      useSettingsStore.setState({ values: { language: "en" }, loaded: true });
      usePersonStore.setState({ activePersonId: 1 });
      useAccountStore.setState({ accounts: [], loaded: true });
    });
    render(
      <ConfirmProvider>
        <ImportScreen />
      </ConfirmProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: tab }));
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "How do I download my bank statements?" }));
    expect(screen.getByTestId("download-guide").textContent).toContain("ABN AMRO");
  });
});

import { seedAnswer } from "../../test/cache";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { ImportScreen } from "./ImportScreen";
import { ConfirmProvider } from "../../components/ConfirmProvider";
import { usePersonStore } from "../../stores/persons";
import { useSettingsStore } from "../../stores/settings";

vi.mock("../../shell", () => import("../../test/shell"));

vi.setConfig({ testTimeout: 30_000 });

describe("ImportScreen", () => {
  it.each(["New import", "History"])("offers the guide to the banks' downloads on the %s tab", async (tab) => {
    act(() => {
      useSettingsStore.setState({ values: { language: "en" }, loaded: true });
      usePersonStore.setState({ activePersonId: 1 });
      seedAnswer("list_accounts", { personId: 1 }, []);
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

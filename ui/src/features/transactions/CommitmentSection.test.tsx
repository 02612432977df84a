import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { backend } from "../../test/shell";
import { CommitmentSection } from "./CommitmentSection";
import { ConfirmProvider } from "../../components/ConfirmProvider";
import { useSettingsStore } from "../../stores/settings";

vi.mock("../../shell", () => import("../../test/shell"));

vi.setConfig({ testTimeout: 30_000 });

async function shown(state: unknown) {
  act(() => useSettingsStore.setState({ values: { language: "en" } } as never));
  render(
    <ConfirmProvider>
      <CommitmentSection transactionId={5} personId={2} />
    </ConfirmProvider>,
  );
  expect(screen.queryByTestId("commitment-section")).toBeNull();
  const call = backend.take("transaction_commitment_state");
  expect(call.args).toEqual({ personId: 2, transactionId: 5 });
  await act(async () => {
    call.resolve(state);
    await flush();
  });
  return screen.getByTestId("commitment-section");
}

afterEach(() => {
  backend.calls.length = 0;
});

describe("CommitmentSection", () => {
  it("keeps Change and Unlink for a link to an inactive commitment", async () => {
    const current = { commitment_id: 3, name: "Insurance", amount: 12000, period: "yearly", is_active: false, auto_link: false };
    const section = await shown({ current, options: [], blocked_reason: null });
    expect(section.textContent).toContain("This commitment is no longer active");
    expect(section.textContent).toContain("€120,00 · Yearly");
    expect(screen.getByRole("button", { name: "Change" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Unlink" })).toBeTruthy();
  });

  it.each([
    ["split_parent", "This transaction is split into categories and cannot be linked to a commitment"],
    ["frozen", "frozen"],
  ])("shows the reason %s and no link button", async (reason, text) => {
    const section = await shown({ current: null, options: [], blocked_reason: reason });
    expect(section.textContent).toContain(text);
    expect(screen.queryByRole("button")).toBeNull();
  });
});

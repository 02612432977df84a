import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeBackend, flush } from "../../test/fakeBackend";

const backend = createFakeBackend();
vi.mock("../../shell", () => ({
  invoke: (cmd: string, args?: Record<string, unknown>) => backend.invoke(cmd, args),
  listen: () => Promise.resolve(() => {}),
}));

const { OnboardingWizard } = await import("./OnboardingWizard");
const { FailureNotice } = await import("../../components/FailureNotice");
const { useFailureStore } = await import("../../lib/failures");
const { usePersonStore } = await import("../../stores/persons");
const { useSettingsStore } = await import("../../stores/settings");

afterEach(() => {
  backend.calls.length = 0;
  useFailureStore.setState({ failures: [] });
});

describe("the first-run wizard", () => {
  it("says so when naming the profile is refused, and stays on its card", async () => {
    act(() => {
      useSettingsStore.setState({ values: { language: "en" } } as never);
      usePersonStore.setState({ persons: [{ id: 1, name: "Me", is_primary: true, planning_start_year: 2026 }], activePersonId: 1 } as never);
    });
    render(
      <>
        <FailureNotice />
        <OnboardingWizard onComplete={() => {}} />
      </>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Get started" }));
    fireEvent.change(screen.getByLabelText("Your name"), { target: { value: "Sanne" } });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await act(async () => {
      backend.take("update_person").reject({ kind: "validation", code: "validation", message: "Name is taken" });
      await flush();
    });
    expect(screen.getByTestId("failure-notice").textContent).toContain("Please check the entered values and try again.");
    expect(screen.getByText("What's your name?")).toBeTruthy();
  });
});

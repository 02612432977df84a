import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { backend } from "../../test/shell";
import { OnboardingWizard } from "./OnboardingWizard";
import { FailureNotice } from "../../components/FailureNotice";
import { useFailureStore } from "../../lib/failures";
import { usePersonStore } from "../../stores/persons";
import { seedAnswer } from "../../test/cache";
import { useSettingsStore } from "../../stores/settings";

vi.mock("../../shell", () => import("../../test/shell"));

afterEach(() => {
  backend.calls.length = 0;
  useFailureStore.setState({ failures: [] });
});

describe("the first-run wizard", () => {
  it("says so when naming the profile is refused, and stays on its card", async () => {
    act(() => {
      useSettingsStore.setState({ values: { language: "en" } } as never);
      seedAnswer("list_persons", {}, [{ id: 1, name: "Me", is_primary: true, planning_start_year: 2026 }]);
      usePersonStore.setState({ activePersonId: 1 });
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

describe("the first-run wizard by keyboard", () => {
  it("starts every step with the focus on its first control", async () => {
    act(() => {
      useSettingsStore.setState({ values: { language: "en" } } as never);
      seedAnswer("list_persons", {}, [{ id: 1, name: "Me", is_primary: true, planning_start_year: 2026 }]);
      usePersonStore.setState({ activePersonId: 1 });
    });
    render(<OnboardingWizard onComplete={() => {}} />);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Get started" }));
    fireEvent.click(screen.getByRole("button", { name: "Get started" }));
    expect(document.activeElement).toBe(screen.getByLabelText("Your name"));
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await act(flush);
    expect(document.activeElement).toBe(screen.getAllByRole("switch")[0]);
    fireEvent.click(screen.getByRole("button", { name: "Finish setup" }));
    // The three preferences are written one after the other, then the settings are read again.
    for (let i = 0; i < 3; i += 1) {
      await act(async () => {
        backend.take("update_setting").resolve(null);
        await flush();
      });
    }
    await act(async () => {
      backend.take("get_settings").resolve({ values: { language: "en" } });
      await flush();
    });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Open app" }));
  });
});

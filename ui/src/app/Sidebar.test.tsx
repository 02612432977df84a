import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { usePersonStore } from "../stores/persons";
import { useSettingsStore } from "../stores/settings";
import { Sidebar } from "./Sidebar";

vi.mock("../shell", () => import("../test/shell"));

describe("the sidebar's profile", () => {
  it.each([
    ["nl", "Laden..."],
    ["en", "Loading..."],
  ])("reads the %s word for loading until the profiles are there", (language, text) => {
    act(() => {
      useSettingsStore.setState({ values: { language }, loaded: true });
      usePersonStore.setState({ activePersonId: 1 });
    });
    const { unmount } = render(<Sidebar />);
    expect(screen.getByTestId("profile-name").textContent).toBe(text);
    unmount();
  });
});

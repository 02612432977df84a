import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { seedAnswer } from "../test/cache";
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

describe("the profile menu", () => {
  async function openMenu() {
    act(() => {
      useSettingsStore.setState({ values: { language: "en" }, loaded: true });
      usePersonStore.setState({ activePersonId: 1 });
    });
    seedAnswer("list_persons", {}, [
      { id: 1, name: "Anna", is_primary: true, planning_start_year: null },
      { id: 2, name: "Bram", is_primary: false, planning_start_year: null },
    ] as never);
    render(<Sidebar />);
    const button = await screen.findByRole("button", { name: /Anna/ });
    act(() => button.focus());
    fireEvent.click(button);
    return button;
  }
  const key = (k: string) => fireEvent.keyDown(document.activeElement!, { key: k });

  it("opens on the active profile, moves by the arrows, Home and End, and Escape returns to its button", async () => {
    const button = await openMenu();
    const menu = screen.getByRole("menu");
    expect(document.activeElement).toBe(within(menu).getByRole("menuitemradio", { name: "Anna" }));
    const steps: [string, string][] = [
      ["ArrowDown", "Bram"],
      ["ArrowDown", "Manage profiles"],
      ["ArrowDown", "Settings"],
      ["ArrowDown", "Anna"],
      ["ArrowUp", "Settings"],
      ["Home", "Anna"],
      ["End", "Settings"],
    ];
    for (const [k, name] of steps) {
      act(() => {
        key(k);
      });
      expect(document.activeElement?.textContent, k).toContain(name);
    }
    act(() => {
      key("Escape");
    });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it("switches the profile by Enter on an item and gives the focus back to its button", async () => {
    const button = await openMenu();
    act(() => {
      key("ArrowDown");
    });
    await act(async () => {
      fireEvent.click(document.activeElement!);
    });
    expect(usePersonStore.getState().activePersonId).toBe(2);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
  });
});

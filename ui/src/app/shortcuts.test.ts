import { describe, expect, it } from "vitest";
import { shortcutFor } from "./useKeyboardShortcuts";

function press(key: string, mods: Partial<KeyboardEventInit> = {}, targetTag = "BODY") {
  const target = document.createElement(targetTag);
  const event = new KeyboardEvent("keydown", { key, ...mods });
  Object.defineProperty(event, "target", { value: target });
  return shortcutFor(event);
}

describe("keyboard shortcuts", () => {
  it.each([
    ["n", { ctrlKey: true }, "tracking"],
    ["N", { ctrlKey: true }, "tracking"],
    ["b", { metaKey: true }, "planner"],
    ["D", { ctrlKey: true, shiftKey: true }, "dashboard"],
    ["i", { ctrlKey: true, altKey: true }, "import"],
    [",", { ctrlKey: true }, "settings"],
    ["1", { ctrlKey: true }, "dashboard"],
    ["2", { ctrlKey: true }, "planner"],
    ["3", { ctrlKey: true }, "tracking"],
    ["4", { ctrlKey: true }, "import"],
    ["5", { ctrlKey: true }, "finances"],
    ["6", { ctrlKey: true }, "settlement"],
    ["7", { ctrlKey: true }, null],
    ["n", {}, null],
    ["n", { shiftKey: true }, null],
    ["constructor", { ctrlKey: true }, null],
  ])("%s with %j", (key, mods, view) => {
    expect(press(key, mods)).toBe(view);
  });

  it.each(["INPUT", "TEXTAREA", "SELECT"])("ignores keys typed into %s", (tag) => {
    expect(press("b", { ctrlKey: true }, tag)).toBeNull();
  });
});

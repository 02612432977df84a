import { describe, expect, it } from "vitest";
import { hexToHsl, hslToHex } from "./color";

describe("hslToHex", () => {
  it.each([
    [0, 100, 50, "#ff0000"],
    [120, 100, 25, "#008000"],
    [140, 40, 40, "#3d8f58"],
    [0, 0, 100, "#ffffff"],
    [360, 100, 50, "#ff0000"],
  ])("hsl(%i, %i, %i) is %s", (h, s, l, hex) => {
    expect(hslToHex(h, s, l)).toBe(hex);
  });
});

describe("hexToHsl", () => {
  it.each([
    ["#4f6849", { h: 108, s: 18, l: 35 }],
    ["#ff0000", { h: 0, s: 100, l: 50 }],
    ["#808080", { h: 0, s: 0, l: 50 }],
    ["#0000ff", { h: 240, s: 100, l: 50 }],
    ["#FF00FF", { h: 300, s: 100, l: 50 }],
  ])("%s", (hex, hsl) => {
    expect(hexToHsl(hex)).toEqual(hsl);
  });
});

import { describe, expect, it } from "vitest";
import { contrastRatio, hexToHsl, hslToHex, markEdge } from "./color";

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

describe("markEdge", () => {
  // A near-black category on the dark page and a pale one on the light page need an edge; a colour that stands
  // out from the page by 3:1 does not.
  it.each([
    ["#1f1f24", "dark", true],
    ["#1f1f24", "light", false],
    ["#f2ead8", "light", true],
    ["#f2ead8", "dark", false],
    ["#c4452d", "light", false],
    ["#c4452d", "dark", false],
    ["#8a8a8a", "light", false],
    ["#5a5a5a", "dark", true],
    ["var(--color-sage)", "light", true],
    [null, "dark", false],
  ] as const)("%s on the %s page: edge %s", (color, theme, edge) => {
    expect(markEdge(color, theme) !== undefined).toBe(edge);
  });

  it("measures contrast as the ratio of relative luminances", () => {
    expect(contrastRatio("#000000", "#ffffff")).toBeCloseTo(21, 5);
    expect(contrastRatio("#777777", "#ffffff")).toBeCloseTo(4.48, 2);
  });
});

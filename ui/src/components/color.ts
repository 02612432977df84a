/** Hue in degrees, saturation and lightness in percent, to "#rrggbb" in lower case. */
export function hslToHex(h: number, s: number, l: number): string {
  const sf = s / 100;
  const lf = l / 100;
  const a = sf * Math.min(lf, 1 - lf);
  const channel = (n: number) => {
    const k = (n + h / 30) % 12;
    const value = lf - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    return Math.round(value * 255)
      .toString(16)
      .padStart(2, "0");
  };
  return `#${channel(0)}${channel(8)}${channel(4)}`;
}

export interface Hsl {
  h: number;
  s: number;
  l: number;
}

/** "#rrggbb" to hue, saturation and lightness, each rounded to a whole number. */
export function hexToHsl(hex: string): Hsl {
  const r = parseInt(hex.slice(1, 3), 16) / 255;
  const g = parseInt(hex.slice(3, 5), 16) / 255;
  const b = parseInt(hex.slice(5, 7), 16) / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return { h: 0, s: 0, l: Math.round(l * 100) };
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = ((g - b) / d + (g < b ? 6 : 0)) / 6;
  else if (max === g) h = ((b - r) / d + 2) / 6;
  else h = ((r - g) / d + 4) / 6;
  return { h: Math.round(h * 360), s: Math.round(s * 100), l: Math.round(l * 100) };
}

/** The page's own background in each theme, as the eye sees `--color-paper`. */
const PAGE = { light: "#f6f3ed", dark: "#1a1612" } as const;

function relativeLuminance(hex: string): number {
  const channel = (i: number) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

/** The contrast ratio of two "#rrggbb" colours, 1 to 21. */
export function contrastRatio(a: string, b: string): number {
  const [light, dark] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
  return (light! + 0.05) / (dark! + 0.05);
}

/**
 * The edge a coloured mark (a chart's segment, a category's dot) needs to stand out from the page: none when its
 * own colour does (3:1), otherwise a line in the faint ink, which does in both themes. A colour that is not
 * "#rrggbb" gets the edge too, since what it shows is not known here.
 */
export function markEdge(color: string | null | undefined, theme: "light" | "dark"): string | undefined {
  // A mark without a colour of its own is drawn in the muted ink, which stands out in both themes.
  if (!color) return undefined;
  if (/^#[0-9a-f]{6}$/i.test(color) && contrastRatio(color, PAGE[theme]) >= 3) return undefined;
  return "var(--color-ink-faint)";
}

/** A mark's edge as a box shadow of one pixel inside it, or none. */
export function edgeLine(color: string | null | undefined, theme: "light" | "dark"): string | undefined {
  const edge = markEdge(color, theme);
  return edge ? `inset 0 0 0 1px ${edge}` : undefined;
}

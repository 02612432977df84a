// The settings screen's pure rules.

/** Restore point sizes: always one decimal with a decimal point, whatever the number format. */
export function formatBackupSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** A decimal integer parse, as the stored day and the typed fields are read; no number for anything else. */
export function parseWholeNumber(text: string | undefined): number | null {
  if (text === undefined) return null;
  const n = Number.parseInt(text.trim(), 10);
  return Number.isNaN(n) ? null : n;
}

/** The number a typed field gives when it lies from min to max inclusive, else none (nothing is written). */
export function numberInRange(text: string, min: number, max: number): number | null {
  const n = parseWholeNumber(text);
  return n !== null && n >= min && n <= max ? n : null;
}

export const DATE_FORMATS = ["DD-MM-YYYY", "YYYY-MM-DD", "MM/DD/YYYY"] as const;

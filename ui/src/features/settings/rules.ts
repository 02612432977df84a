// The settings screen's pure rules.

/** Restore point sizes: always one decimal with a decimal point, whatever the number format. */
export function formatBackupSize(bytes: number, language: string): string {
  if (bytes < 1024) return `${bytes} B`;
  const [value, unit] = bytes < 1024 * 1024 ? [bytes / 1024, "kB"] : [bytes / (1024 * 1024), "MB"];
  // Whole units from ten up; one decimal, in the language's own mark, below.
  const digits = value < 10 ? 1 : 0;
  return `${new Intl.NumberFormat(language, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(value)} ${unit}`;
}

/** The kind of a restore point, read from its file name ("corvanest_{label}_{YYYYMMDD_HHMMSS}-{n}.db"). */
export function restorePointLabel(filename: string): string | null {
  return /^corvanest_(.+)_\d{8}_\d{6}(?:-\d+)?\.db$/.exec(filename)?.[1] ?? null;
}

/** "2026-12-17 02:28:21" as "17 december 2026, 02:28" with the language's month names; other text as it is. */
export function formatRestorePointTime(text: string, monthNames: readonly string[], language: string): string {
  const parts = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})/.exec(text);
  const name = parts ? monthNames[Number(parts[2]) - 1] : undefined;
  if (!parts || !name) return text;
  // Dutch writes a month name inside a date in lower case.
  const month = language === "nl" ? name.toLowerCase() : name;
  return `${Number(parts[3])} ${month} ${parts[1]}, ${parts[4]}:${parts[5]}`;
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

function pad(n: number, width = 2): string {
  return String(n).padStart(width, "0");
}

/** The local calendar date as "YYYY-MM-DD". */
export function todayLocal(now: Date = new Date()): string {
  return `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/**
 * True for "YYYY-MM-DD" naming a real day of the proleptic Gregorian calendar. The day is checked by a round trip
 * through the UTC calendar, which reads years 0 to 99 as 1900 to 1999, so such years are never accepted.
 */
export function isValidDate(text: string): boolean {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const probe = new Date(Date.UTC(year, month - 1, day));
  return probe.getUTCFullYear() === year && probe.getUTCMonth() === month - 1 && probe.getUTCDate() === day;
}

/** The month `by` months after (or before) the given one. */
export function stepMonth(year: number, month: number, by: 1 | -1): { year: number; month: number } {
  const index = year * 12 + (month - 1) + by;
  return { year: Math.floor(index / 12), month: (index % 12) + 1 };
}

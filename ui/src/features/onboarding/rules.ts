/** The threshold day as typed, when it names a day of the month (1 to 31); otherwise none. */
export function thresholdDay(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d{1,2}$/.test(trimmed)) return null;
  const day = Number(trimmed);
  return day >= 1 && day <= 31 ? day : null;
}

/**
 * The settings the preferences step writes, in order. A threshold day outside 1 to 31 (or an empty field) is not
 * written, so the stored day (seeded 27) stays instead of a value the month rule cannot use.
 */
export function preferenceWrites(shiftOn: boolean, dayText: string, mode: string): [string, string][] {
  const writes: [string, string][] = [["late_income_shift", shiftOn ? "active" : "inactive"]];
  const day = thresholdDay(dayText);
  if (day !== null) writes.push(["late_income_day", String(day)]);
  writes.push(["savings_rate_mode", mode]);
  return writes;
}

/** The planning start years offered by the edit form, as [value, isDefault] pairs, newest first. */
export interface YearOption {
  value: number;
  isDefault: boolean;
}

/**
 * The current year and the nine before it. "Default (one year back)" (value 0) is offered only while the profile
 * has no start year: the backend reads a null year as "leave unchanged", so once a year is set that choice would
 * save nothing. A stored year outside the ten offered stays selectable, so saving without touching it keeps it.
 */
export function startYearOptions(currentYear: number, storedYear: number | null): YearOption[] {
  const years = Array.from({ length: 10 }, (_, i) => currentYear - i);
  if (storedYear !== null && !years.includes(storedYear)) years.push(storedYear);
  const options = years.map((value) => ({ value, isDefault: false }));
  return storedYear === null ? [{ value: 0, isDefault: true }, ...options] : options;
}

/** What "update_person" receives for the chosen option: null only for the default choice. */
export function planningStartYearArg(chosen: number): number | null {
  return chosen === 0 ? null : chosen;
}

import { useSettingsStore } from "../stores/settings";
import { en } from "./en";
import { nl } from "./nl";
import type { Dictionary } from "./shape";

export type { Dictionary } from "./shape";

export const DICTIONARIES: Record<string, Dictionary> = { en, nl };

export const LANGUAGES = [
  { value: "en", label: "English" },
  { value: "nl", label: "Nederlands" },
] as const;

export function dictionaryOf(code: string): Dictionary {
  return Object.hasOwn(DICTIONARIES, code) ? DICTIONARIES[code]! : en;
}

/** The language code of the setting; English until the settings arrive or when none is stored. */
export function useLanguage(): string {
  return useSettingsStore((s) => s.values.language ?? "en");
}

/** The texts of the current language; every component using it re-renders when the language changes. */
export function useDictionary(): Dictionary {
  return dictionaryOf(useLanguage());
}

export function monthNames(code: string): string[] {
  return Object.values(dictionaryOf(code).months);
}

export function shortMonthNames(code: string): string[] {
  return Object.values(dictionaryOf(code).monthsShort);
}

/** Replaces the first occurrence of "{name}" with the value; each placeholder occurs at most once in a text. */
export function fill(text: string, name: string, value: string | number): string {
  return text.replace(`{${name}}`, () => String(value));
}

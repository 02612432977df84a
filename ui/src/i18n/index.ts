import { useSyncExternalStore } from "react";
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

/** Where the language setting is read: the settings store registers itself (`setLanguageSource`). */
export interface LanguageSource {
  /** The language code now; English until the settings arrive or when none is stored. */
  current(): string;
  /** Calls the listener after every change that may change the language; answers the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

// English, unchanging, until the settings store registers (when its module loads, before anything renders).
let source: LanguageSource = { current: () => "en", subscribe: () => () => {} };

export function setLanguageSource(next: LanguageSource): void {
  source = next;
}

const subscribeToLanguage = (listener: () => void) => source.subscribe(listener);

/** The language code of the setting, read outside a component. */
export function currentLanguage(): string {
  return source.current();
}

/** The language code of the setting; a component using it re-renders when the language changes. */
export function useLanguage(): string {
  return useSyncExternalStore(subscribeToLanguage, currentLanguage);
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

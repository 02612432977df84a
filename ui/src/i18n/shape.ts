import type { en } from "./en";

/** The same tree of keys as the English dictionary, every leaf a text. */
type Texts<T> = { [K in keyof T]: T[K] extends string ? string : Texts<T[K]> };

export type Dictionary = Texts<typeof en>;

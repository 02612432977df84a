// The staging grid's key bindings as data: what a key does with the picker closed and with it open. The screen
// carries out the actions; these tables only decide which one a key press means.
import type { Field } from "./rules";

export type ClosedAction =
  | { kind: "moveRow"; step: 1 | -1 }
  | { kind: "openPicker" }
  | { kind: "commit" }
  | { kind: "deselect" }
  | { kind: "field"; field: Field }
  | { kind: "openWith"; text: string };

export type OpenAction =
  | { kind: "highlight"; step: 1 | -1 }
  | { kind: "accept" }
  | { kind: "close" }
  | { kind: "closeToField"; field: Field }
  | { kind: "query"; edit: "backspace" | "space" | "char"; text: string };

export interface KeyPress {
  key: string;
  shift: boolean;
}

/** A printable key: one character (a code point, so an accented letter counts as one). */
const isCharacter = (key: string): boolean => [...key].length === 1;

export function closedKeyAction({ key, shift }: KeyPress): ClosedAction | null {
  switch (key) {
    case "ArrowDown":
      return { kind: "moveRow", step: 1 };
    case "ArrowUp":
      return { kind: "moveRow", step: -1 };
    case " ":
      return { kind: "openPicker" };
    case "Enter":
      return { kind: "commit" };
    case "Escape":
      return { kind: "deselect" };
    case "Tab":
      return { kind: "field", field: shift ? "type" : "category" };
    case "ArrowRight":
      return { kind: "field", field: "category" };
    case "ArrowLeft":
      return { kind: "field", field: "type" };
    default:
      return isCharacter(key) ? { kind: "openWith", text: key } : null;
  }
}

export function openKeyAction({ key, shift }: KeyPress): OpenAction | null {
  switch (key) {
    case "ArrowDown":
      return { kind: "highlight", step: 1 };
    case "ArrowUp":
      return { kind: "highlight", step: -1 };
    case "Enter":
      return { kind: "accept" };
    case "Escape":
      return { kind: "close" };
    case "Tab":
      return { kind: "closeToField", field: shift ? "type" : "category" };
    case "ArrowRight":
      return { kind: "closeToField", field: "category" };
    case "ArrowLeft":
      return { kind: "closeToField", field: "type" };
    case "Backspace":
      return { kind: "query", edit: "backspace", text: "" };
    case " ":
      return { kind: "query", edit: "space", text: " " };
    default:
      return isCharacter(key) ? { kind: "query", edit: "char", text: key } : null;
  }
}

/** The query after one typing key; a blank is added only after some text and never twice in a row. */
export function editQuery(query: string, edit: "backspace" | "space" | "char", text: string): string {
  if (edit === "backspace") return [...query].slice(0, -1).join("");
  if (edit === "space") return query === "" || query.endsWith(" ") ? query : `${query} `;
  return query + text;
}

/** The next highlighted option: within the list, 0 when it is empty. */
export function moveHighlight(highlight: number, step: 1 | -1, count: number): number {
  if (count === 0) return 0;
  return Math.max(0, Math.min(count - 1, highlight + step));
}

/** The next row among the non-duplicate rows: from outside that list down goes to the first, up to the last. */
export function stepRow<T>(ids: readonly T[], current: T | null, step: 1 | -1): T | null {
  const index = current === null ? -1 : ids.indexOf(current);
  if (index === -1) return ids.length === 0 ? null : step === 1 ? ids[0]! : ids[ids.length - 1]!;
  const next = index + step;
  return next < 0 || next >= ids.length ? null : ids[next]!;
}

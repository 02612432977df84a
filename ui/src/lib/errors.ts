// The one way a failed command becomes a text for the user. The backend's own message is never shown.
import { useDictionary, type Dictionary } from "../i18n";

function field(value: unknown, name: string): string | null {
  if (typeof value !== "object" || value === null) return null;
  const v = (value as Record<string, unknown>)[name];
  return typeof v === "string" ? v : null;
}

export function errorMessageOf(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === "string") return value;
  const message = field(value, "message");
  if (message !== null) return message;
  if (typeof value === "object" && value !== null) {
    try {
      const json = JSON.stringify(value);
      if (json !== undefined) return json;
    } catch {
      // A cyclic or otherwise unwritable object falls back to its default text.
    }
  }
  return String(value);
}

export function errorKind(value: unknown): string | null {
  return field(value, "kind");
}

export function errorCode(value: unknown): string | null {
  return field(value, "code");
}

const KIND_KEYS: Record<string, keyof Omit<Dictionary["errors"], "codes">> = {
  validation: "validation",
  before_start_year: "validation",
  not_found: "notFound",
  conflict: "conflict",
  session_lost: "sessionLost",
};

const MONTH_KEYS = ["january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november", "december"] as const;

/** A code's text with its "{period}" filled from the "YYYY-MM" that the error's message names, as "February 2025". */
function withPeriod(text: string, value: unknown, dict: Dictionary): string {
  if (!text.includes("{period}")) return text;
  const found = /(\d{4})-(\d{2})/.exec(field(value, "message") ?? "");
  const month = found ? MONTH_KEYS[Number(found[2]) - 1] : undefined;
  const period = found && month ? `${dict.months[month]} ${found[1]}` : "";
  return text.replace("{period}", () => period).trim();
}

export function errorText(value: unknown, dict: Dictionary): string {
  const code = errorCode(value);
  const codes = dict.errors.codes as Record<string, string>;
  if (code !== null && Object.hasOwn(codes, code)) return withPeriod(codes[code]!, value, dict);
  const kind = errorKind(value);
  if (kind !== null && Object.hasOwn(KIND_KEYS, kind)) return dict.errors[KIND_KEYS[kind]!];
  if (kind === "database" || kind === "integrity") {
    console.error("[error] internal backend failure:", errorMessageOf(value));
  } else {
    console.error("[error] unhandled:", errorMessageOf(value));
  }
  return dict.errors.unexpected;
}

/** Gives the mapping in the current language; screens call it in their failure handlers. */
export function useErrorText(): (value: unknown) => string {
  const dict = useDictionary();
  return (value: unknown) => errorText(value, dict);
}

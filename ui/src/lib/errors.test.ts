import { afterEach, describe, expect, it, vi } from "vitest";
import { DICTIONARIES } from "../i18n";
import { errorCode, errorKind, errorMessageOf, errorText } from "./errors";

const en = DICTIONARIES.en!;
const nl = DICTIONARIES.nl!;

afterEach(() => vi.restoreAllMocks());

describe("errorText", () => {
  it("names the locked month of a refused merge in Dutch too", () => {
    const error = { kind: "validation", code: "merge_month_locked", message: "Cannot merge: the budget for 2025-11 is locked" };
    expect(errorText(error, nl)).toBe("November 2025 is vergrendeld in de planner. Ontgrendel die maand voordat je deze categorieën samenvoegt.");
  });

  it.each([
    [{ kind: "validation", code: "split_locked", message: "x" }, en.errors.codes.split_locked],
    [{ kind: "validation", code: "last_profile", message: "x" }, "The last profile can't be removed."],
    [{ kind: "validation", code: "invalid_date", message: "x" }, "Enter a valid date."],
    [
      { kind: "validation", code: "several_own_accounts", message: "x" },
      "This file holds the rows of more than one account; they are not booked together into this account",
    ],
    [
      { kind: "validation", code: "not_a_bank_file", message: "x" },
      "This file is not a bank export. Choose the CSV, TXT or TAB file your bank gave you.",
    ],
    [
      { kind: "validation", code: "merge_month_locked", message: "Cannot merge: the budget for 2025-02 is locked" },
      "February 2025 is locked in the planner. Unlock it before merging these categories.",
    ],
    [{ kind: "validation", code: "no_such_code", message: "x" }, "Please check the entered values and try again."],
    [{ kind: "validation", code: null, message: "x" }, en.errors.validation],
    [{ kind: "before_start_year", code: null, message: "x" }, en.errors.validation],
    [{ kind: "not_found", code: null, message: "x" }, en.errors.notFound],
    [{ kind: "conflict", code: null, message: "x" }, en.errors.conflict],
    [{ kind: "session_lost", code: null, message: "x" }, en.errors.sessionLost],
  ])("maps %j without logging", (error, text) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(errorText(error, en)).toBe(text);
    expect(log).not.toHaveBeenCalled();
  });

  it.each([
    [{ kind: "database", code: null, message: "disk I/O error" }, "[error] internal backend failure:", "disk I/O error"],
    [{ kind: "integrity", code: null, message: "bad row" }, "[error] internal backend failure:", "bad row"],
    ["invalid args `id` for command `delete_person`: missing", "[error] unhandled:", "invalid args `id` for command `delete_person`: missing"],
    ["Command nope not found", "[error] unhandled:", "Command nope not found"],
    [{ kind: "weird", code: null, message: "odd" }, "[error] unhandled:", "odd"],
    [new Error("page bug"), "[error] unhandled:", "page bug"],
    // Names of inherited object properties are neither codes nor kinds.
    [{ kind: "constructor", code: "constructor", message: "proto" }, "[error] unhandled:", "proto"],
    [{ kind: "toString", code: "__proto__", message: "proto" }, "[error] unhandled:", "proto"],
  ])("shows the general text for %j and logs it", (error, prefix, message) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(errorText(error, en)).toBe(en.errors.unexpected);
    expect(log).toHaveBeenCalledWith(prefix, message);
  });

  it("speaks the dictionary it is given", () => {
    expect(errorText({ kind: "validation", code: "not_a_bank_file", message: "" }, nl)).toBe(
      "Dit bestand is geen bankexport. Kies het CSV-, TXT- of TAB-bestand van je bank.",
    );
    expect(errorText({ kind: "validation", code: "split_locked", message: "" }, nl)).toBe(
      "Deze transactie is gesplitst. Verwijder de splitsing voordat je het bedrag of type wijzigt.",
    );
  });
});

describe("failure fields", () => {
  it("reads kind and code only when they are texts", () => {
    expect(errorKind({ kind: "conflict" })).toBe("conflict");
    expect(errorKind({ kind: 3 })).toBeNull();
    expect(errorKind("plain")).toBeNull();
    expect(errorKind(null)).toBeNull();
    expect(errorCode({ code: "last_profile" })).toBe("last_profile");
    expect(errorCode({ code: null })).toBeNull();
  });

  it("gives a readable text of any thrown value", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(errorMessageOf(new Error("boom"))).toBe("boom");
    expect(errorMessageOf("text")).toBe("text");
    expect(errorMessageOf({ message: "m", kind: "x" })).toBe("m");
    expect(errorMessageOf({ a: 1 })).toBe('{"a":1}');
    expect(errorMessageOf(cyclic)).toBe("[object Object]");
    expect(errorMessageOf(42)).toBe("42");
    expect(errorMessageOf(undefined)).toBe("undefined");
  });
});

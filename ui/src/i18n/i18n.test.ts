import { renderHook } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { useSettingsStore } from "../stores/settings";
import { DICTIONARIES, fill, monthNames, shortMonthNames, useDictionary, useLanguage } from ".";

function leaves(tree: object, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === "string") out.set(path, value);
    else for (const [p, v] of leaves(value as object, path)) out.set(p, v);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe("dictionaries", () => {
  const en = leaves(DICTIONARIES.en!);
  const nl = leaves(DICTIONARIES.nl!);

  it("have the same key paths", () => {
    expect([...nl.keys()]).toEqual([...en.keys()]);
  });

  it("hold the same placeholders per key, each at most once, and no empty text", () => {
    for (const [path, english] of en) {
      const dutch = nl.get(path)!;
      expect(placeholders(dutch), path).toEqual(placeholders(english));
      expect(new Set(placeholders(english)).size, path).toBe(placeholders(english).length);
      expect(english.trim(), path).not.toBe("");
      expect(dutch.trim(), path).not.toBe("");
    }
  });

  it("give month names in calendar order, with English for an unknown code", () => {
    expect(monthNames("nl")[2]).toBe("Maart");
    expect(shortMonthNames("nl")[2]).toBe("Mrt");
    expect(monthNames("fr")[0]).toBe("January");
    expect(monthNames("en")).toHaveLength(12);
  });

  it("name a badge with a capital, as every other label", () => {
    expect(DICTIONARIES.en!.transactions.refundBadge).toBe(DICTIONARIES.en!.import.markRefund);
  });

  it("fill the first occurrence of a placeholder only", () => {
    expect(fill("{n} of {n}", "n", 3)).toBe("3 of {n}");
    expect(fill("Costs $& {amount}", "amount", "€1$&")).toBe("Costs $& €1$&");
  });
});

describe("useDictionary", () => {
  it.each([
    [undefined, "en", "Overview"],
    ["fr", "fr", "Overview"],
    ["nl", "nl", "Overzicht"],
    ["constructor", "constructor", "Overview"],
  ])("language %s", (language, code, overview) => {
    act(() => useSettingsStore.setState({ values: language === undefined ? {} : { language } }));
    const { result } = renderHook(() => ({ dict: useDictionary(), code: useLanguage() }));
    expect(result.current.code).toBe(code);
    expect(result.current.dict.nav.overview).toBe(overview);
  });

  it("follows a language change at once", () => {
    act(() => useSettingsStore.setState({ values: { language: "en" } }));
    const { result } = renderHook(() => useDictionary());
    expect(result.current.common.save).toBe("Save");
    act(() => useSettingsStore.setState({ values: { language: "nl" } }));
    expect(result.current.common.save).toBe("Opslaan");
  });
});

import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useSettingsStore } from "../stores/settings";
import { useDocumentLanguage } from "./useDocumentLanguage";

function Page() {
  useDocumentLanguage();
  return null;
}

afterEach(() => act(() => useSettingsStore.setState({ values: {} })));

describe("the page's language", () => {
  it("follows the language setting, English until it is known", () => {
    document.documentElement.lang = "";
    render(<Page />);
    expect(document.documentElement.lang).toBe("en");
    act(() => useSettingsStore.setState({ values: { language: "nl" } }));
    expect(document.documentElement.lang).toBe("nl");
    act(() => useSettingsStore.setState({ values: { language: "en" } }));
    expect(document.documentElement.lang).toBe("en");
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import { useSettingsStore } from "../stores/settings";
import { reportReadFailure, runRead, runWrite, useFailureStore } from "./failures";

const texts = () => useFailureStore.getState().failures.map((f) => f.text);

afterEach(() => {
  useFailureStore.setState({ failures: [] });
  vi.restoreAllMocks();
});

describe("runWrite", () => {
  it.each([
    [{ kind: "validation", code: null, message: "FOREIGN KEY constraint failed" }, "en", "Please check the entered values and try again."],
    [{ kind: "not_found", code: null, message: "x" }, "en", "This item couldn't be found. It may have been removed."],
    [{ kind: "validation", code: "last_profile", message: "x" }, "nl", "Het laatste profiel kan niet worden verwijderd."],
    ["invalid args `id` for command `delete_category`: missing", "nl", "Er ging iets mis. Probeer het opnieuw."],
  ])("shows %j as its mapped text (%s)", async (error, language, text) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    useSettingsStore.setState({ values: { language } });
    await expect(runWrite(() => Promise.reject(error))).resolves.toBeUndefined();
    expect(texts()).toEqual([text]);
  });

  it("gives the result of a write that succeeds and shows nothing", async () => {
    await expect(runWrite(() => Promise.resolve(7))).resolves.toBe(7);
    expect(texts()).toEqual([]);
  });

  it("shows one notice for the same failure twice and one per different failure", async () => {
    useSettingsStore.setState({ values: { language: "en" } });
    const refusal = { kind: "validation", code: null, message: "x" };
    await runWrite(() => Promise.reject(refusal));
    await runWrite(() => Promise.reject(refusal));
    await runWrite(() => Promise.reject({ kind: "conflict", code: null, message: "x" }));
    expect(texts()).toEqual([
      "Please check the entered values and try again.",
      "This changed since you last loaded it. Review the latest state and try again.",
    ]);
    useFailureStore.getState().dismiss(useFailureStore.getState().failures[0]!.id);
    expect(texts()).toEqual(["This changed since you last loaded it. Review the latest state and try again."]);
  });
});

describe("failed reads", () => {
  it("say that what is shown may be out of date, and log the reason", async () => {
    useSettingsStore.setState({ values: { language: "en" } });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await runRead(() => Promise.reject({ kind: "database", code: null, message: "disk I/O error" }));
    reportReadFailure(new Error("again"));
    expect(texts()).toEqual(["Some data could not be loaded. What you see may be out of date."]);
    expect(log).toHaveBeenCalledWith("[error] load failed:", "disk I/O error");
  });
});

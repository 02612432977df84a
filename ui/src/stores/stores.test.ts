import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../test/fakeBackend";
import { backend } from "../test/shell";
import { chooseActivePerson, guardProfileSwitch, usePersonStore } from "./persons";

vi.mock("../shell", () => import("../test/shell"));

const person = (id: number, name = `P${id}`) => ({ id, name, is_primary: id === 1, planning_start_year: null });

beforeEach(() => {
  backend.calls.length = 0;
  usePersonStore.setState({ activePersonId: 1 });
});

describe("the active profile", () => {
  it.each([
    ["a stored existing id", [person(1), person(2)], "2", 2],
    ["a deleted id falls back to the first profile", [person(3), person(4)], "9", 3],
    ["'abc' prefers profile 1", [person(2), person(1)], "abc", 1],
    ["'' prefers profile 1", [person(1), person(2)], "", 1],
    ["'0' prefers profile 1", [person(1), person(2)], "0", 1],
    ["'0' without profile 1 takes the first", [person(5), person(6)], "0", 5],
    ["missing setting", [person(4)], undefined, 4],
    ["an empty list gives 1", [], "7", 1],
  ])("%s", (_t, persons, stored, expected) => {
    expect(chooseActivePerson(persons, stored)).toBe(expected);
  });

  it("switches at once and swallows a failed write of the choice", async () => {
    usePersonStore.getState().setActivePersonId(3);
    expect(usePersonStore.getState().activePersonId).toBe(3);
    const write = backend.take("update_setting");
    expect(write.args).toEqual({ key: "last_active_person_id", value: "3" });
    write.reject({ kind: "database", code: null, message: "x" });
    await flush();
    expect(usePersonStore.getState().activePersonId).toBe(3);
  });
});

describe("a requested profile switch", () => {
  it.each([
    ["no guard", [], true],
    ["guards that agree", [true, true], true],
    ["one guard that declines", [true, false], false],
  ])("with %s switches: %s", async (_name, answers, switched) => {
    const removals = (answers as boolean[]).map((answer) => guardProfileSwitch(async () => answer));
    const result = await usePersonStore.getState().requestSwitch(2);
    removals.forEach((remove) => remove());
    expect(result).toBe(switched);
    expect(usePersonStore.getState().activePersonId).toBe(switched ? 2 : 1);
    expect(backend.calls.some((c) => c.cmd === "update_setting")).toBe(switched);
  });

  it("a removed guard is not asked any more", async () => {
    const remove = guardProfileSwitch(async () => false);
    remove();
    expect(await usePersonStore.getState().requestSwitch(2)).toBe(true);
  });
});

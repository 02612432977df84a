import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deletePerson, updatePerson } from "../commands";
import { flush } from "../test/fakeBackend";
import { backend } from "../test/shell";
import { usePersonStore } from "../stores/persons";
import { useSettingsStore } from "../stores/settings";
import { afterProfileDelete, afterProfileWrite, settleProfiles, usePersons, type ProfilesStatus } from "./persons";

vi.mock("../shell", () => import("../test/shell"));

const person = (id: number, name = `P${id}`) => ({ id, name, is_primary: id === 1, planning_start_year: null });
const failure = { kind: "database", code: null, message: "x" };
const pending = () => backend.calls.map((c) => c.cmd).sort();

let shown: { names: string[]; status: ProfilesStatus } | null = null;
function Reader() {
  const { persons, status } = usePersons();
  shown = { names: persons.map((p) => p.name), status };
  return null;
}

async function answer(cmd: string, value: unknown, fail = false) {
  const call = backend.take(cmd);
  if (fail) call.reject(value);
  else call.resolve(value);
  await act(flush);
}

async function mounted() {
  render(<Reader />);
  await act(flush);
}

beforeEach(() => {
  backend.calls.length = 0;
  shown = null;
  usePersonStore.setState({ activePersonId: 1 });
  useSettingsStore.setState({ values: {}, loaded: false });
});

describe("the profiles", () => {
  it("are loaded once for every reader and for the choice of the active one", async () => {
    await mounted();
    render(<Reader />);
    const settled = settleProfiles();
    await act(flush);
    expect(pending()).toEqual(["get_settings", "list_persons"]);
    await answer("list_persons", [person(1), person(2)]);
    await answer("get_settings", { values: { last_active_person_id: "2" } });
    await settled;
    expect(shown).toEqual({ names: ["P1", "P2"], status: "loaded" });
    expect(usePersonStore.getState().activePersonId).toBe(2);
    // Shown again later, they come from the cache.
    render(<Reader />);
    await act(flush);
    expect(backend.calls).toHaveLength(0);
  });

  it("share one read of the settings and one load of the profiles between overlapping choices", async () => {
    const first = settleProfiles();
    const second = settleProfiles();
    await flush();
    expect(pending()).toEqual(["get_settings", "list_persons"]);
    await answer("list_persons", [person(1), person(2), person(3)]);
    await answer("get_settings", { values: { last_active_person_id: "3" } });
    await Promise.all([first, second]);
    expect(usePersonStore.getState().activePersonId).toBe(3);
    expect(backend.calls).toHaveLength(0);
  });

  it("wait at start-up for the settings read under way instead of asking again", async () => {
    const read = useSettingsStore.getState().load();
    const settled = settleProfiles();
    await flush();
    expect(pending()).toEqual(["get_settings", "list_persons"]);
    await answer("get_settings", { values: { last_active_person_id: "2" } });
    await answer("list_persons", [person(1), person(2)]);
    await Promise.all([read, settled]);
    expect(usePersonStore.getState().activePersonId).toBe(2);
  });

  it("take a switch as the stored choice without reading the settings again", async () => {
    useSettingsStore.setState({ values: { last_active_person_id: "1" }, loaded: true });
    await mounted();
    await answer("list_persons", [person(1), person(2), person(3)]);
    usePersonStore.getState().setActivePersonId(3);
    await answer("update_setting", null);
    const written = afterProfileWrite(() => updatePerson(1, "new", null));
    await flush();
    await answer("update_person", person(1, "new"));
    await answer("list_persons", [person(1, "new"), person(2), person(3)]);
    await written;
    expect(usePersonStore.getState().activePersonId).toBe(3);
    expect(backend.calls).toHaveLength(0);
  });

  it("an older load answering after a write's load does not overwrite it", async () => {
    await mounted();
    const written = afterProfileWrite(() => updatePerson(1, "new", null));
    await flush();
    await answer("update_person", person(1, "new"));
    // The load sent before the write is replaced by one sent after it.
    const older = backend.take("list_persons");
    const newer = backend.take("list_persons");
    newer.resolve([person(1, "new")]);
    await act(flush);
    older.resolve([person(1, "old")]);
    await act(flush);
    await answer("get_settings", { values: {} });
    await written;
    expect(shown!.names).toEqual(["new"]);
    expect(backend.calls).toHaveLength(0);
  });

  it("a failed load keeps what was shown, says so, and is tried again on request", async () => {
    await mounted();
    await answer("list_persons", [person(1)]);
    const retried = settleProfiles({ again: true }).catch(() => "failed");
    await act(flush);
    await answer("list_persons", failure, true);
    await answer("get_settings", { values: {} });
    expect(await retried).toBe("failed");
    expect(shown).toEqual({ names: ["P1"], status: "error" });
    const again = settleProfiles({ again: true });
    await act(flush);
    await answer("list_persons", [person(1), person(2)]);
    await again;
    expect(shown).toEqual({ names: ["P1", "P2"], status: "loaded" });
  });

  it("deleting the active profile loads the profiles once and moves to the primary one", async () => {
    await mounted();
    await answer("list_persons", [person(1), person(2)]);
    usePersonStore.setState({ activePersonId: 2 });
    const deleted = afterProfileDelete(() => deletePerson(2));
    await flush();
    await answer("delete_person", null);
    expect(pending()).toEqual(["list_persons"]);
    await answer("list_persons", [person(1)]);
    await answer("get_settings", { values: { last_active_person_id: "2" } });
    await deleted;
    expect(usePersonStore.getState().activePersonId).toBe(1);
  });

  it("a refused write loads nothing and keeps the active profile", async () => {
    await mounted();
    await answer("list_persons", [person(1), person(2)]);
    usePersonStore.setState({ activePersonId: 2 });
    const deleted = afterProfileDelete(() => deletePerson(2)).catch((error: unknown) => error);
    await flush();
    await answer("delete_person", failure, true);
    expect(await deleted).toMatchObject({ kind: "database" });
    expect(backend.calls).toHaveLength(0);
    expect(usePersonStore.getState().activePersonId).toBe(2);
  });
});

import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deletePerson, updatePerson } from "../commands";
import { flush } from "../test/fakeBackend";
import { backend } from "../test/shell";
import { usePersonStore } from "../stores/persons";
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

  it("apply only the newest of two overlapping choices of the active profile", async () => {
    const first = settleProfiles();
    const second = settleProfiles();
    await flush();
    // Both share the one load of the profiles; the second's settings answer first.
    await answer("list_persons", [person(1), person(2), person(3)]);
    const [older, newer] = [backend.take("get_settings"), backend.take("get_settings")];
    newer.resolve({ values: { last_active_person_id: "3" } });
    await second;
    expect(usePersonStore.getState().activePersonId).toBe(3);
    older.resolve({ values: { last_active_person_id: "2" } });
    await first;
    expect(usePersonStore.getState().activePersonId).toBe(3);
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
    await answer("get_settings", { values: {} });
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

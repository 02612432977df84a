import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../test/fakeBackend";
import { backend, handlers } from "../test/shell";
import { chooseActivePerson, guardProfileSwitch, usePersonStore } from "./persons";
import { useTransactionStore, sumYearlyTotals } from "./transactions";
import { useAccountStore } from "./accounts";
import { useCategoryStore } from "./categories";

vi.mock("../shell", () => import("../test/shell"));

const person = (id: number, name = `P${id}`) => ({ id, name, is_primary: id === 1, planning_start_year: null });
const totals = (income: number) => ({ income, expenses: 0, savings: 0, debt_payments: 0 });
const tx = (id: number) => ({ id }) as never;

beforeEach(() => {
  backend.calls.length = 0;
  usePersonStore.setState({ persons: [], activePersonId: 1, loadStatus: "idle" });
  useTransactionStore.setState({ transactions: [], loaded: false, yearView: false, year: 2025, month: 1 });
  useAccountStore.setState({ accounts: [], loaded: false });
  useCategoryStore.setState({ categories: [], loaded: false });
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

  it("applies only the newest of two overlapping loads", async () => {
    const first = usePersonStore.getState().load();
    const second = usePersonStore.getState().load();
    // The second load answers first.
    backend.calls.splice(2).forEach((c, i) => (i === 0 ? c.resolve([person(1, "new"), person(2)]) : c.resolve({ values: { last_active_person_id: "2" } })));
    await second;
    expect(usePersonStore.getState()).toMatchObject({ activePersonId: 2, loadStatus: "loaded" });
    backend.take("list_persons").resolve([person(1, "old")]);
    backend.take("get_settings").resolve({ values: {} });
    await first;
    expect(usePersonStore.getState().persons[0]!.name).toBe("new");
    expect(usePersonStore.getState()).toMatchObject({ activePersonId: 2, loadStatus: "loaded" });
  });

  it("a failed load marks the status and keeps the data", async () => {
    usePersonStore.setState({ persons: [person(1)], activePersonId: 1 });
    const load = usePersonStore.getState().load();
    backend.take("list_persons").reject({ kind: "database", code: null, message: "x" });
    backend.take("get_settings").resolve({ values: {} });
    await expect(load).rejects.toMatchObject({ kind: "database" });
    expect(usePersonStore.getState()).toMatchObject({ loadStatus: "error", activePersonId: 1 });
    expect(usePersonStore.getState().persons).toHaveLength(1);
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

describe("loads that depend on the active profile or period apply only the latest answer", () => {
  it("two overlapping month loads answered in the wrong order show the later month", async () => {
    useTransactionStore.getState().setMonth(2025, 3);
    useTransactionStore.getState().setMonth(2025, 4);
    const [marchList, marchTotals, aprilList, aprilTotals] = backend.calls.splice(0);
    expect(marchList!.args).toMatchObject({ month: 3 });
    expect(aprilList!.args).toMatchObject({ month: 4 });
    aprilList!.resolve([tx(40)]);
    aprilTotals!.resolve(totals(400));
    await flush();
    marchList!.resolve([tx(30)]);
    marchTotals!.resolve(totals(300));
    await flush();
    const state = useTransactionStore.getState();
    expect(state.transactions).toEqual([tx(40)]);
    expect(state.totals.income).toBe(400);
    expect(state).toMatchObject({ month: 4, loaded: true });
  });

  it("a profile switch during a load keeps the new profile's answer", async () => {
    usePersonStore.setState({ activePersonId: 1 });
    const oldLoad = useAccountStore.getState().load();
    usePersonStore.setState({ activePersonId: 2 });
    const newLoad = useAccountStore.getState().load();
    const [forOne, forTwo] = backend.calls.splice(0);
    expect(forOne!.args).toEqual({ personId: 1 });
    expect(forTwo!.args).toEqual({ personId: 2 });
    forTwo!.resolve([{ id: 20, name: "Two" }]);
    await newLoad;
    forOne!.resolve([{ id: 10, name: "One" }]);
    await oldLoad;
    expect(useAccountStore.getState().accounts).toEqual([{ id: 20, name: "Two" }]);
  });

  it("the same holds for categories", async () => {
    const a = useCategoryStore.getState().load();
    const b = useCategoryStore.getState().load();
    const [older, newer] = backend.calls.splice(0);
    newer!.resolve([{ id: 2 }]);
    await b;
    older!.resolve([{ id: 1 }]);
    await a;
    expect(useCategoryStore.getState().categories).toEqual([{ id: 2 }]);
  });

  it("a year view sums the twelve monthly totals", async () => {
    useTransactionStore.getState().setYearView(2024);
    backend.take("list_transactions_year").resolve([]);
    const months = Array.from({ length: 12 }, (_, i) => ({ ...totals(i === 2 || i === 5 || i === 11 ? 1000 : 0), expenses: 10, savings: 1, debt_payments: 2 }));
    backend.take("get_yearly_totals").resolve({ year: 2024, months });
    await flush();
    expect(useTransactionStore.getState().totals).toEqual({ income: 3000, expenses: 120, savings: 12, debt_payments: 24 });
    expect(sumYearlyTotals({ year: 2024, months: [] })).toEqual(totals(0));
  });

  it("a created category is listed by the time create returns", async () => {
    const created = useCategoryStore.getState().create("Food", "outflow", "personal", 1, null, null);
    backend.take("create_category").resolve({ id: 7, name: "Food" });
    await flush();
    backend.take("list_categories").resolve([{ id: 7, name: "Food" }]);
    await expect(created).resolves.toEqual({ id: 7, name: "Food" });
    expect(useCategoryStore.getState().categories).toEqual([{ id: 7, name: "Food" }]);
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

describe("a write of a subscribed store loads once", () => {
  // The backend tells of the change before it answers the write: the load that event starts is the write's too.
  const cases: { name: string; write: () => Promise<unknown>; command: string; event: string; loads: string[]; subscribe: () => Promise<() => void> }[] = [
    { name: "creating a transaction", write: () => useTransactionStore.getState().create({} as never), command: "create_transaction", event: "transactions:created", loads: ["list_transactions", "get_monthly_totals"], subscribe: () => useTransactionStore.getState().subscribe() },
    { name: "updating a transaction", write: () => useTransactionStore.getState().update({} as never), command: "update_transaction", event: "transactions:updated", loads: ["list_transactions", "get_monthly_totals"], subscribe: () => useTransactionStore.getState().subscribe() },
    { name: "deleting a transaction", write: () => useTransactionStore.getState().delete(4), command: "delete_transaction", event: "transactions:deleted", loads: ["list_transactions", "get_monthly_totals"], subscribe: () => useTransactionStore.getState().subscribe() },
    { name: "creating a category", write: () => useCategoryStore.getState().create("Food", "outflow", "personal", 1, null, null), command: "create_category", event: "categories:changed", loads: ["list_categories"], subscribe: () => useCategoryStore.getState().subscribe() },
    { name: "updating a category", write: () => useCategoryStore.getState().update(7, "Food", "outflow", "personal", 1, null, null), command: "update_category", event: "categories:changed", loads: ["list_categories"], subscribe: () => useCategoryStore.getState().subscribe() },
    { name: "deleting a category", write: () => useCategoryStore.getState().delete(7), command: "delete_category", event: "categories:changed", loads: ["list_categories"], subscribe: () => useCategoryStore.getState().subscribe() },
    { name: "creating an account", write: () => useAccountStore.getState().create("Joint", "", "current"), command: "create_account", event: "accounts:changed", loads: ["list_accounts"], subscribe: () => useAccountStore.getState().subscribe() },
  ];

  it.each(cases)("$name", async ({ write, command, event, loads, subscribe }) => {
    handlers.clear();
    const stop = await subscribe();
    const written = write();
    await flush();
    const call = backend.take(command);
    handlers.get(event)?.forEach((h) => h());
    call.resolve({ id: 7 });
    await flush();
    expect(backend.calls.map((c) => c.cmd)).toEqual(loads);
    for (const c of backend.calls.splice(0)) c.resolve(c.cmd === "get_monthly_totals" ? totals(0) : []);
    await written;
    expect(backend.calls).toHaveLength(0);
    stop();
  });
});

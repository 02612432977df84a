// The screen's controller against a small in-memory staging area that answers like the backend does.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Category, FileAccount, StagedRowPatch, StagingRow, StagingSplit } from "../../commands";
import { account, category, stagingRow } from "./testing";

interface Fake {
  rows: StagingRow[];
  splits: Map<number, StagingSplit[]>;
  categories: Category[];
  refuse: Set<string>;
  refusal: { kind: string; message: string };
  sent: { cmd: string; args: Record<string, unknown> }[];
  unreadable: number[];
  fileAccounts: FileAccount[];
}
const fake: Fake = { rows: [], splits: new Map(), categories: [], refuse: new Set(), refusal: { kind: "validation", message: "refused" }, sent: [], unreadable: [], fileAccounts: [] };

function apply(patch: StagedRowPatch) {
  fake.rows = fake.rows.map((row) =>
    row.id === patch.id
      ? { ...row, suggested_flow_type: patch.flow_type, suggested_category_id: patch.category_id ?? null, is_confirmed: patch.is_confirmed, is_refund: patch.is_refund }
      : row,
  );
}
const copy = () => fake.rows.map((row) => ({ ...row }));

vi.mock("../../shell", () => ({
  invoke: async (cmd: string, args: Record<string, unknown>) => {
    fake.sent.push({ cmd, args });
    await Promise.resolve();
    if (fake.refuse.has(cmd)) throw { ...fake.refusal, code: null };
    switch (cmd) {
      case "list_categories":
        return fake.categories;
      case "parse_csv":
        return { batch_id: "b1", detected_bank: "ing", unreadable_line_count: fake.unreadable.length, unreadable_lines: fake.unreadable, cleaned_lines: [], file_accounts: fake.fileAccounts };
      case "get_staged_rows":
        return copy();
      case "set_staged_rows":
        (args.patches as StagedRowPatch[]).forEach(apply);
        return copy();
      case "get_staged_splits":
        return fake.splits.get(args.stagingRowId as number) ?? [];
      case "set_staged_splits":
        fake.splits.set(args.stagingRowId as number, args.splits as StagingSplit[]);
        return args.splits;
      case "set_staged_row_and_splits":
        apply(args.patch as StagedRowPatch);
        fake.splits.set((args.patch as StagedRowPatch).id, args.splits as StagingSplit[]);
        return { rows: copy(), splits: args.splits };
      case "commit_import":
        return { imported: 1, matched: 0, left_out: 0, other_accounts: 0 };
      case "list_staged_split_rows":
        return [...fake.splits].filter(([, s]) => s.length > 0).map(([id]) => id);
      default:
        return null;
    }
  },
  listen: async () => () => undefined,
}));

const { createImportController } = await import("./controller");
const { en } = await import("../../i18n/en");
const { useNavStore } = await import("../../stores/nav");

const row = (id: number, over: Partial<StagingRow> = {}) => stagingRow(id, { raw_counterparty: `Shop ${id}`, parsed_amount: 8420, ...over });

let answer = true;
async function staged(rows: StagingRow[]) {
  fake.rows = rows;
  const c = createImportController({ dict: () => en, confirm: async () => answer });
  c.setCategories(fake.categories);
  await c.parseText("file");
  c.autoSelect();
  return c;
}
const press = (c: Awaited<ReturnType<typeof staged>>, key: string, shift = false) =>
  c.handleKey(new KeyboardEvent("keydown", { key, shiftKey: shift }));
const stored = (id: number) => fake.rows.find((r) => r.id === id)!;
/** A batch of one Groceries row whose 84,20 is split over Groceries and Gifts. */
async function stagedWithSplit() {
  const c = await staged([row(1, { suggested_category_id: 1 })]);
  await c.openSplit(c.newest(1)!);
  await c.saveSplit([
    { category_id: 1, amount: 5000, note: null },
    { category_id: 2, amount: 3420, note: null },
  ]);
  return c;
}

beforeEach(() => {
  fake.splits = new Map();
  fake.refuse = new Set();
  fake.refusal = { kind: "validation", message: "refused" };
  fake.sent = [];
  fake.unreadable = [];
  fake.fileAccounts = [];
  fake.categories = [category(1, "Groceries"), category(2, "Gifts"), category(3, "Salary", "inflow")];
  answer = true;
  useNavStore.setState({ activeView: "import" });
});

describe("the keyboard flow", () => {
  it("typing gr, Enter, Enter categorises and confirms the row and moves to the next open row", async () => {
    const c = await staged([row(1), row(2)]);
    expect(c.store.getState().activeId).toBe(1);
    press(c, "g");
    press(c, "r");
    expect(c.store.getState().picker).toEqual({ open: true, query: "gr", highlight: 0 });
    expect(c.options().map((o) => o.label)).toEqual(["Groceries", "New category 'gr'"]);
    press(c, "Enter");
    expect(c.store.getState().rows[0]).toMatchObject({ suggested_category_id: 1, is_confirmed: false });
    press(c, "Enter");
    await c.queue.flush();
    await vi.waitFor(() => expect(stored(1)).toMatchObject({ suggested_category_id: 1, is_confirmed: true }));
    expect(c.store.getState().activeId).toBe(2);
    expect(c.store.getState().undo).toHaveLength(1);
  });

  it("without an active row Shift+Tab leaves the rows, and Tab and Space on a button outside the grid are the button's", async () => {
    const c = await staged([row(1), row(2)]);
    press(c, "Escape");
    expect(c.store.getState().activeId).toBeNull();
    expect(press(c, "Tab", true)).toBe(false);
    const button = document.createElement("button");
    document.body.append(button);
    const taken: boolean[] = [];
    button.addEventListener("keydown", (event) => taken.push(c.handleKey(event)));
    button.dispatchEvent(new KeyboardEvent("keydown", { key: " ", bubbles: true }));
    button.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
    button.remove();
    expect(taken).toEqual([false, false]);
    expect(c.store.getState().activeId).toBeNull();
    // Tab from the grid itself still steps into the first open row, and then moves between its fields.
    expect(press(c, "Tab")).toBe(true);
    expect(c.store.getState().activeId).toBe(1);
    expect(press(c, "Tab", true)).toBe(true);
    expect(c.store.getState().field).toBe("type");
  });
  it("keeps every one of many quick edits in order", async () => {
    const c = await staged([row(1)]);
    for (let i = 0; i < 200; i++) c.setCategory(c.newest(1)!, i % 2 === 0 ? 1 : 2);
    await c.queue.flush();
    const writes = fake.sent.filter((s) => s.cmd === "set_staged_rows").map((s) => (s.args.patches as StagedRowPatch[])[0]!.category_id);
    expect(writes).toHaveLength(200);
    expect(writes.every((id, i) => id === (i % 2 === 0 ? 1 : 2))).toBe(true);
    expect(stored(1).suggested_category_id).toBe(2);
  });
});

describe("undo", () => {
  it("two category changes and a confirm of one active row are one entry, undone to the row before the first", async () => {
    const c = await staged([row(1, { suggested_category_id: 2 }), row(2)]);
    c.setCategory(c.newest(1)!, 1);
    c.setCategory(c.newest(1)!, 2);
    c.setActive(1);
    await c.commitRow(1);
    expect(c.store.getState().undo).toHaveLength(1);
    await c.undo();
    expect(stored(1)).toMatchObject({ suggested_category_id: 2, is_confirmed: false });
    expect(c.store.getState().undo).toHaveLength(0);
  });

  it("a row left and entered again starts a new entry", async () => {
    const c = await staged([row(1), row(2)]);
    c.setCategory(c.newest(1)!, 1);
    press(c, "ArrowDown");
    press(c, "ArrowUp");
    c.setCategory(c.newest(1)!, 2);
    expect(c.store.getState().undo).toHaveLength(2);
  });

  it("a saved split is one entry; undoing it restores the row without its split", async () => {
    const c = await staged([row(1, { suggested_category_id: 2 })]);
    await c.openSplit(c.newest(1)!);
    expect(c.store.getState().split?.drafts).toEqual([]);
    await c.saveSplit([
      { category_id: 1, amount: 5000, note: null },
      { category_id: 2, amount: 3420, note: null },
    ]);
    expect(c.store.getState().splitIds.has(1)).toBe(true);
    expect(c.store.getState().undo.map((e) => e.label)).toEqual(["split"]);
    await c.undo();
    expect(fake.splits.get(1)).toEqual([]);
    expect(stored(1).suggested_category_id).toBe(2);
    await vi.waitFor(() => expect(c.store.getState().splitIds.has(1)).toBe(false));
  });

  it("a type change that clears a split asks first and is undone with the split in one call", async () => {
    const c = await stagedWithSplit();
    answer = false;
    expect(await c.setType(c.newest(1)!, "inflow")).toBe(false);
    expect(stored(1).suggested_flow_type).toBe("outflow");
    answer = true;
    expect(await c.setType(c.newest(1)!, "inflow")).toBe(true);
    expect(stored(1)).toMatchObject({ suggested_flow_type: "inflow", suggested_category_id: null });
    expect(fake.splits.get(1)).toEqual([]);
    const before = fake.sent.length;
    await c.undo();
    await vi.waitFor(() => expect(c.store.getState().splitIds.has(1)).toBe(true));
    expect(fake.sent.slice(before).map((s) => s.cmd)).toEqual(["set_staged_row_and_splits", "list_staged_split_rows"]);
    expect(stored(1)).toMatchObject({ suggested_flow_type: "outflow", suggested_category_id: 1 });
    expect(fake.splits.get(1)).toEqual([
      { category_id: 1, amount: 5000, note: null },
      { category_id: 2, amount: 3420, note: null },
    ]);
  });

  it("switching a split expense to refund keeps the split without asking", async () => {
    const c = await stagedWithSplit();
    answer = false;
    expect(await c.setType(c.newest(1)!, "refund")).toBe(true);
    await c.queue.flush();
    expect(stored(1)).toMatchObject({ is_refund: true, suggested_category_id: 1, is_confirmed: false });
    expect(fake.splits.get(1)).toHaveLength(2);
  });
});

describe("edits", () => {
  it("a type change keeps a category of the new flow and clears one of another", async () => {
    const c = await staged([row(1, { suggested_category_id: 1, is_confirmed: true }), row(2, { suggested_category_id: 1 })]);
    await c.setType(c.newest(1)!, "refund");
    await c.setType(c.newest(2)!, "inflow");
    await c.queue.flush();
    expect(stored(1)).toMatchObject({ suggested_category_id: 1, is_refund: true, is_confirmed: false });
    expect(stored(2)).toMatchObject({ suggested_category_id: null, suggested_flow_type: "inflow" });
  });

  it("a refused queued write shows the banner, later edits stay on screen unsent, a reload brings the saved state", async () => {
    const c = await staged([row(1), row(2)]);
    fake.refuse.add("set_staged_rows");
    c.setCategory(c.newest(1)!, 1);
    await c.queue.flush();
    expect(c.store.getState()).toMatchObject({ banner: true, error: en.errors.validation });
    fake.refuse.clear();
    const before = fake.sent.length;
    c.setCategory(c.newest(2)!, 2);
    await c.queue.flush();
    expect(c.newest(2)!.suggested_category_id).toBe(2);
    expect(fake.sent.length).toBe(before);
    await c.reload();
    expect(c.store.getState()).toMatchObject({ banner: false, error: null, undo: [], activeId: null });
    expect(c.newest(2)!.suggested_category_id).toBeNull();
  });

  it("confirm all sends nothing when no open row has a category, and says what it left; the check box ignores a row without one", async () => {
    const c = await staged([row(1), row(2, { duplicate_of_id: 7, suggested_category_id: 1 })]);
    const before = fake.sent.length;
    await c.confirmAll();
    expect(c.store.getState().confirmAllNote).toEqual({ confirmed: 0, noCategory: 1, duplicate: 1, zeroAmount: 0, notImportable: 0 });
    await c.toggleConfirm(c.newest(1)!);
    expect(fake.sent.length).toBe(before);
  });

  it("confirm all passes over a row with a validation error and counts it; the next edit clears the note", async () => {
    const c = await staged([
      row(1, { suggested_category_id: 1 }),
      row(2, { suggested_category_id: 1, parsed_date: null, validation_error: "invalid_date" }),
      row(3),
    ]);
    await c.toggleConfirm(c.newest(2)!);
    await c.confirmAll();
    const patches = fake.sent.filter((s) => s.cmd === "set_staged_rows").flatMap((s) => s.args.patches as StagedRowPatch[]);
    expect(patches.map((p) => [p.id, p.is_confirmed])).toEqual([[1, true]]);
    expect(c.store.getState().confirmAllNote).toEqual({ confirmed: 1, noCategory: 1, duplicate: 0, zeroAmount: 0, notImportable: 1 });
    c.setCategory(c.newest(3)!, 1);
    expect(c.store.getState().confirmAllNote).toBeNull();
    await c.confirmAll();
    // Everything it could confirm is confirmed; the unreadable row is still left, and said so.
    expect(stored(3).is_confirmed).toBe(true);
    expect(c.store.getState().confirmAllNote).toEqual({ confirmed: 1, noCategory: 0, duplicate: 0, zeroAmount: 0, notImportable: 1 });
  });

  it("a line already booked by hand is left by confirm all, yet its check box confirms it", async () => {
    const c = await staged([row(1, { suggested_category_id: 1, duplicate_of_id: 40, duplicate_is_manual: true }), row(2, { suggested_category_id: 1 })]);
    expect(c.store.getState().activeId).toBe(2);
    await c.confirmAll();
    expect([stored(1).is_confirmed, stored(2).is_confirmed]).toEqual([false, true]);
    expect(c.store.getState().confirmAllNote).toMatchObject({ confirmed: 1, duplicate: 1 });
    await c.toggleConfirm(c.newest(1)!);
    expect(stored(1).is_confirmed).toBe(true);
  });

  it("leaves a line of 0,00 alone: no click, check box, confirm all or arrow key reaches it", async () => {
    const c = await staged([row(1, { parsed_amount: 0, suggested_category_id: 1 }), row(2, { suggested_category_id: 1 })]);
    expect(c.store.getState().activeId).toBe(2);
    const before = fake.sent.length;
    c.clickRow(1);
    c.clickField(1, "category");
    await c.toggleConfirm(c.newest(1)!);
    expect(fake.sent.length).toBe(before);
    expect(c.store.getState().activeId).toBe(2);
    press(c, "ArrowDown");
    press(c, "ArrowUp");
    expect(c.store.getState().activeId).toBe(2);
    await c.confirmAll();
    const patches = fake.sent.filter((s) => s.cmd === "set_staged_rows").flatMap((s) => s.args.patches as StagedRowPatch[]);
    expect(patches.map((p) => p.id)).toEqual([2]);
  });

  it("after 51 check box clicks only the last 50 can be undone", async () => {
    const c = await staged([row(1, { suggested_category_id: 1 })]);
    for (let i = 0; i < 51; i++) await c.toggleConfirm(c.newest(1)!);
    expect(c.store.getState().undo).toHaveLength(50);
    expect(stored(1).is_confirmed).toBe(true);
    for (let i = 0; i < 50; i++) await c.undo();
    expect(stored(1).is_confirmed).toBe(true);
  });
});

describe("related rows", () => {
  it("applying to ticked rows confirms them and one undo restores all, with the source's first category", async () => {
    const rows = [1, 2, 3, 4].map((id) => row(id, { raw_counterparty: id === 3 ? "  JUMBO " : "Jumbo", suggested_category_id: id === 1 ? 2 : null }));
    const c = await staged(rows);
    c.setCategory(c.newest(1)!, 1);
    await c.commitRow(1);
    const related = c.store.getState().related!;
    expect(related.candidates.map((r) => r.id)).toEqual([2, 3, 4]);
    await c.applyRelated(new Set([2, 3]));
    expect([1, 2, 3, 4].map((id) => stored(id).is_confirmed)).toEqual([true, true, true, false]);
    expect(c.store.getState().undo).toHaveLength(1);
    await c.undo();
    expect([1, 2, 3].map((id) => [stored(id).suggested_category_id, stored(id).is_confirmed])).toEqual([
      [2, false],
      [null, false],
      [null, false],
    ]);
  });
});

describe("discard", () => {
  it("asks only when a row was edited or confirmed", async () => {
    const untouched = await staged([row(1)]);
    answer = false;
    await untouched.discard();
    expect(untouched.store.getState().stage).toBe("upload");
    const touched = await staged([row(1)]);
    touched.setCategory(touched.newest(1)!, 1);
    await touched.discard();
    expect(touched.store.getState().stage).toBe("preview");
    answer = true;
    await touched.discard();
    expect(touched.store.getState().stage).toBe("upload");
    expect(fake.sent.filter((s) => s.cmd === "discard_import")).toHaveLength(2);
  });
});

describe("commit", () => {
  it.each([
    ["validation", "Row 7 has an invalid date", "Please check the entered values and try again.", "Row 7 has an invalid date"],
    ["validation", "Row 3 has no savings category", "Please check the entered values and try again.", "Row 3 has no savings category"],
    ["database", "disk I/O error", "Something went wrong. Please try again.", null],
  ])("a %s refusal shows the mapped text and beneath it a validation's own reason (%s)", async (kind, message, text, detail) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const c = await staged([row(1, { suggested_category_id: 1, is_confirmed: true })]);
    c.setAccountId(3);
    fake.refuse.add("commit_import");
    fake.refusal = { kind, message };
    await c.startImport();
    expect(c.store.getState()).toMatchObject({ stage: "preview", error: text, errorDetail: detail });
  });

  it("a later success clears the failure of an earlier attempt", async () => {
    const c = await staged([row(1, { suggested_category_id: 1, is_confirmed: true })]);
    c.setAccountId(3);
    fake.refuse.add("commit_import");
    await c.startImport();
    expect(c.store.getState().error).toBe("Please check the entered values and try again.");
    fake.refuse.clear();
    await c.startImport();
    expect(c.store.getState()).toMatchObject({ stage: "done", error: null, errorDetail: null, banner: false });
  });
});

describe("a profile switch", () => {
  it("asks only when a row of the batch was edited or confirmed, and the answer decides", async () => {
    let asked = 0;
    const untouched = await staged([row(1)]);
    answer = false;
    const counting = createImportController({ dict: () => en, confirm: async () => (asked++, answer) });
    expect(await untouched.confirmProfileSwitch()).toBe(true);
    expect(await counting.confirmProfileSwitch()).toBe(true);
    expect(asked).toBe(0);

    counting.setCategories(fake.categories);
    await counting.parseText("file");
    counting.autoSelect();
    expect(await counting.confirmProfileSwitch()).toBe(true);
    counting.setCategory(counting.newest(1)!, 1);
    expect(await counting.confirmProfileSwitch()).toBe(false);
    answer = true;
    expect(await counting.confirmProfileSwitch()).toBe(true);
    expect(asked).toBe(2);
  });
});

describe("staging a file", () => {
  it("sends the chosen account and keeps the lines the backend could not read", async () => {
    fake.rows = [row(1)];
    fake.unreadable = [14, 27];
    const c = createImportController({ dict: () => en, confirm: async () => true });
    c.store.setState({ accountId: 7 });
    await c.parseText("file");
    expect(fake.sent.find((s) => s.cmd === "parse_csv")?.args).toMatchObject({ csvContent: "file", accountId: 7 });
    expect(c.store.getState().unreadableLines).toEqual([14, 27]);
  });
});

describe("committing", () => {
  it("asks before rows left unconfirmed are thrown away, and commits only when the person agrees", async () => {
    const asked: string[] = [];
    fake.rows = [row(1, { suggested_category_id: 1, is_confirmed: true }), row(2)];
    const c = createImportController({ dict: () => en, confirm: async (request) => (asked.push(request.message), answer) });
    c.setCategories(fake.categories);
    await c.parseText("file");
    c.store.setState({ accountId: 3 });
    answer = false;
    await c.startImport();
    expect(asked).toEqual(["1 row is not confirmed: it is thrown away with this import and not added to your ledger."]);
    expect(fake.sent.some((s) => s.cmd === "commit_import")).toBe(false);
    answer = true;
    await c.startImport();
    expect(fake.sent.some((s) => s.cmd === "commit_import")).toBe(true);
  });
});


describe("a download of several own accounts", () => {
  const NL01 = "NL01INGB0001111111";
  const NL02 = "NL02INGB0002222222";
  const mixed = () => [
    row(1, { own_account: NL01, suggested_category_id: 1 }),
    row(2, { own_account: NL02, suggested_category_id: 1 }),
    row(3, { own_account: NL01 }),
    row(4, { own_account: NL02 }),
  ];
  async function stagedInto(accounts: ReturnType<typeof account>[], asked: string[] = []) {
    fake.fileAccounts = [
      { number: NL01, row_count: 2 },
      { number: NL02, row_count: 2 },
    ];
    fake.rows = mixed();
    const c = createImportController({ dict: () => en, confirm: async (request) => (asked.push(request.message), answer), accounts: () => accounts });
    c.setCategories(fake.categories);
    c.setAccountId(3);
    await c.parseText("file");
    c.autoSelect();
    return c;
  }
  const sentArgs = (cmd: string) => fake.sent.find((s) => s.cmd === cmd)?.args;

  it("reviews only the remembered account's rows, and names it to the start-year check and the commit", async () => {
    const asked: string[] = [];
    const c = await stagedInto([account(3, "Betaal", NL01)], asked);
    expect(c.store.getState().ownAccount).toBe(NL01);
    expect(c.store.getState().activeId).toBe(1);
    // The keys step over the other account's rows.
    press(c, "ArrowDown");
    expect(c.store.getState().activeId).toBe(3);
    press(c, "ArrowDown");
    expect(c.store.getState().activeId).toBe(3);
    // Confirm all confirms this account's row with a category, not the other account's.
    await c.confirmAll();
    const patched = fake.sent.filter((s) => s.cmd === "set_staged_rows").flatMap((s) => (s.args.patches as StagedRowPatch[]).map((p) => p.id));
    expect(patched).toEqual([1]);
    // One row of this account is left open; the other account's two are not counted.
    await c.startImport();
    expect(asked).toEqual(["1 row is not confirmed: it is thrown away with this import and not added to your ledger."]);
    expect(sentArgs("check_import_start_year")).toMatchObject({ batchId: "b1", ownAccount: NL01 });
    expect(sentArgs("commit_import")).toMatchObject({ batchId: "b1", accountId: 3, ownAccount: NL01 });
  });

  it("without a remembered number waits for the choice: no active row, no import, and the choice moves the review", async () => {
    const c = await stagedInto([account(3, "Betaal", null)]);
    expect(c.store.getState()).toMatchObject({ ownAccount: null, activeId: null });
    await c.startImport();
    expect(fake.sent.some((s) => s.cmd === "check_import_start_year" || s.cmd === "commit_import")).toBe(false);
    // A number the file does not hold is no choice.
    c.chooseOwnAccount("NL99INGB0009999999");
    expect(c.store.getState().ownAccount).toBeNull();
    c.chooseOwnAccount(NL01);
    c.enterRows();
    expect(c.store.getState().activeId).toBe(1);
    // The other number after all: the active row of the first goes with it.
    c.chooseOwnAccount(NL02);
    expect(c.store.getState().activeId).toBe(2);
    await c.confirmAll();
    await c.startImport();
    expect(sentArgs("commit_import")).toMatchObject({ ownAccount: NL02 });
  });

  it("a file of one account sends no number: the commit takes it whole", async () => {
    fake.fileAccounts = [{ number: NL01, row_count: 1 }];
    fake.rows = [row(1, { own_account: NL01, suggested_category_id: 1, is_confirmed: true })];
    const c = createImportController({ dict: () => en, confirm: async () => true, accounts: () => [account(3, "Betaal", null)] });
    c.setAccountId(3);
    await c.parseText("file");
    await c.startImport();
    expect(sentArgs("commit_import")).toMatchObject({ ownAccount: null });
  });
});

describe("a file another account was imported from", () => {
  const NL01 = "NL01INGB0001111111";
  async function stage(accounts: ReturnType<typeof account>[]) {
    const asked: { title?: string; message: string; confirmLabel?: string }[] = [];
    fake.fileAccounts = [{ number: NL01, row_count: 1 }];
    fake.rows = [row(1, { own_account: NL01 })];
    const c = createImportController({ dict: () => en, confirm: async (request) => (asked.push(request), answer), accounts: () => accounts });
    c.setAccountId(3);
    await c.parseText("file");
    return { c, asked };
  }

  it("asks, naming the other account; Cancel throws the staged file away and stays at the upload", async () => {
    answer = false;
    const { c, asked } = await stage([account(3, "Betaal", null), account(4, "Spaar", NL01)]);
    expect(asked).toEqual([
      {
        title: "Another account's file?",
        message: `The rows of this file are of account ${NL01}, which was imported into Spaar before. Import them into Betaal anyway?`,
        confirmLabel: "Import into Betaal",
        cancelLabel: "Cancel",
      },
    ]);
    expect(fake.sent.map((s) => s.cmd)).toEqual(["parse_csv", "discard_import"]);
    expect(fake.sent[1]!.args).toEqual({ batchId: "b1" });
    expect(c.store.getState()).toMatchObject({ stage: "upload", batchId: null, rows: [], error: null });
  });

  it.each([
    ["the person says so", [account(3, "Betaal", null), account(4, "Spaar", NL01)], true, 1],
    ["this account was imported from it", [account(3, "Betaal", NL01), account(4, "Spaar", null)], false, 0],
    ["no account was", [account(3, "Betaal", null), account(4, "Spaar", null)], false, 0],
  ])("stages it for review when %s", async (_what, accounts, yes, questions) => {
    answer = yes;
    const { c, asked } = await stage(accounts);
    expect(asked).toHaveLength(questions);
    expect(c.store.getState()).toMatchObject({ stage: "preview", batchId: "b1" });
    expect(fake.sent.some((s) => s.cmd === "discard_import")).toBe(false);
  });
});

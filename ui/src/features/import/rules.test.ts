import { describe, expect, it } from "vitest";
import { closedKeyAction, editQuery, moveHighlight, openKeyAction, stepRow } from "./keys";
import {
  categoryOptions,
  coalescingKey,
  completionOf,
  confirmAllPlan,
  confirmAllText,
  decodeBankBytes,
  displayOrder,
  firstOpenRow,
  hasReadableExtension,
  isLocked,
  rowReason,
  reachesBeyondYear,
  isBookedByHand,
  normalizeImportKey,
  optionWindowStart,
  placePicker,
  pushUndo,
  relatedRows,
  summaryOf,
  typeOptions,
  unreadableLinesText,
  commitDoneText,
  leftUnconfirmedCount,
  otherAccountRows,
  preselectedNumber,
  rememberedElsewhere,
  rowsTakingPart,
  type StagingRow,
  type UndoEntry,
} from "./rules";
import { StagingWriteQueue } from "./writeQueue";
import { account, category, stagingRow } from "./testing";

const CR = 0x0d;
const LF = 0x0a;

let nextId = 1;
const row = (over: Partial<StagingRow> = {}) => stagingRow(nextId++, over);


const texts = {
  typeLabel: (choice: string) =>
    ({ inflow: "Income", outflow: "Expense", savings_transfer: "Savings", debt_payment: "Debt", internal_transfer: "Transfer", refund: "Refund" })[choice]!,
  createNamed: (q: string) => `New category '${q}'`,
  addCategory: "+ New category",
};

describe("normalizeImportKey", () => {
  it.each([
    ["Café  de   Zon ", "cafe de zon"],
    ["ÉÉN\tTWEE\nDRIE", "een twee drie"],
    ["  ", ""],
    ["Crème brûlée", "creme brulee"],
    ["ALBERT HEIJN 1234", "albert heijn 1234"],
  ])("%j → %j", (text, key) => expect(normalizeImportKey(text)).toBe(key));
});

describe("display order and summary", () => {
  it("puts open rows first, then confirmed ones, then duplicates, each in file order", () => {
    const a = row({ duplicate_of_id: 9 });
    const b = row({ is_confirmed: true });
    const c = row();
    const d = row({ is_confirmed: true, duplicate_of_id: 3 });
    const e = row();
    expect(displayOrder([a, b, c, d, e]).map((r) => r.id)).toEqual([c.id, e.id, b.id, a.id, d.id]);
  });

  it("counts counterparties needing a category by their key, ignoring duplicates and categorised rows", () => {
    const rows = [
      row({ raw_counterparty: "Café Noir" }),
      row({ raw_counterparty: "cafe  noir" }),
      row({ raw_counterparty: "CAFÉ NOIR " }),
      row({ raw_counterparty: "Bakker", suggested_category_id: 0 }),
      row({ raw_counterparty: "Slager", suggested_category_id: 4, is_confirmed: true }),
      row({ raw_counterparty: "Dubbel", duplicate_of_id: 1, is_confirmed: true }),
      row({ raw_counterparty: null }),
    ];
    expect(summaryOf(rows)).toEqual({ rows: 7, confirmed: 1, duplicates: 1, needCategory: 2 });
    expect(summaryOf(rows.slice(0, 3)).needCategory).toBe(1);
  });

  it("treats a line of 0,00 as not importable: last in order, never counted, never related, never first open", () => {
    const zero = row({ raw_counterparty: "ING", parsed_amount: 0, suggested_category_id: 4, is_confirmed: true });
    const open = row({ raw_counterparty: "ING", parsed_amount: 0 });
    const live = row({ raw_counterparty: "ING", parsed_amount: -250 });
    const confirmed = row({ raw_counterparty: "Jumbo", suggested_category_id: 4, is_confirmed: true });
    const rows = [zero, open, live, confirmed];
    expect(rows.map(isLocked)).toEqual([true, true, false, false]);
    expect(displayOrder(rows).map((r) => r.id)).toEqual([live.id, confirmed.id, zero.id, open.id]);
    expect(summaryOf(rows)).toEqual({ rows: 4, confirmed: 1, duplicates: 0, needCategory: 1 });
    expect(firstOpenRow([open, zero, live])?.id).toBe(live.id);
    expect(relatedRows(rows, row({ raw_counterparty: "ING" }), new Set()).map((r) => r.id)).toEqual([live.id]);
    // A row whose amount could not be read is no zero row: the user still sees and fixes it.
    expect(isLocked(row({ parsed_amount: null }))).toBe(false);
  });
});

describe("rows that cannot be imported, and confirm all", () => {
  const reasons = {
    duplicate: "duplicate",
    bookedByHand: "booked by hand",
    matchedTo: "matched to {date}",
    zeroAmount: "no amount",
    invalidDate: "not a real date",
    amountTooLarge: "too large",
    notImportable: "cannot be read",
  };
  const invalid = { parsed_date: null, raw_date: "20240230", validation_error: "invalid_date" };

  it.each([
    ["a live row", {}, false, null],
    ["a date that is no calendar date", invalid, true, "not a real date"],
    ["an amount beyond the ledger's ceiling", { parsed_amount: 10_000_000_000_001, validation_error: "amount_too_large" }, true, "too large"],
    // A code the page does not know yet still locks the row, under the general text.
    ["an unknown code", { validation_error: "amount_overflow" }, true, "cannot be read"],
    ["a duplicate of an imported line", { duplicate_of_id: 4 }, true, "duplicate"],
    // A line that a typed payment already books stays open: a person may still confirm it.
    ["a line already booked by hand", { duplicate_of_id: 4, duplicate_is_manual: true }, false, "booked by hand"],
    ["a line matched to a payment of a known day", { duplicate_of_id: 4, duplicate_is_manual: true, duplicate_date: "2024-02-01" }, false, "matched to 01-02-2024"],
    ["a duplicate with an error", { ...invalid, duplicate_of_id: 4 }, true, "not a real date"],
    ["a line of 0,00", { parsed_amount: 0 }, true, "no amount"],
    ["a line of 0,00 with an error", { ...invalid, parsed_amount: 0 }, true, "not a real date"],
  ])("%s", (_what, over: Partial<StagingRow>, locked, reason) => {
    const r = row({ suggested_category_id: 4, ...over });
    expect([isLocked(r), rowReason(r, reasons)]).toEqual([locked, reason]);
  });

  it("a row with an invalid date is last, never counted and never the first open row", () => {
    const bad = row({ ...invalid, raw_counterparty: "Eneco", suggested_category_id: 4, is_confirmed: true });
    const badOpen = row({ ...invalid, raw_counterparty: "Vattenfall" });
    const live = row({ raw_counterparty: "Jumbo" });
    expect(displayOrder([bad, badOpen, live]).map((r) => r.id)).toEqual([live.id, bad.id, badOpen.id]);
    expect(summaryOf([bad, badOpen, live])).toEqual({ rows: 3, confirmed: 0, duplicates: 0, needCategory: 1 });
    expect(firstOpenRow([bad, badOpen])).toBeUndefined();
  });

  it("a line already booked by hand: after the open and confirmed rows, never first open or related, counted once confirmed", () => {
    const typed = { raw_counterparty: "Woonstichting", duplicate_of_id: 12, duplicate_is_manual: true, suggested_category_id: 4 };
    const booked = row(typed);
    const live = row({ raw_counterparty: "Woonstichting" });
    const done = row({ raw_counterparty: "Eneco", suggested_category_id: 4, is_confirmed: true });
    const imported = row({ raw_counterparty: "Jumbo", duplicate_of_id: 3 });
    const rows = [booked, imported, live, done];
    expect(rows.map(isBookedByHand)).toEqual([true, false, false, false]);
    expect(displayOrder(rows).map((r) => r.id)).toEqual([live.id, done.id, booked.id, imported.id]);
    expect(firstOpenRow([booked, done])).toBeUndefined();
    expect(relatedRows(rows, live, new Set())).toEqual([]);
    expect(summaryOf(rows)).toEqual({ rows: 4, confirmed: 1, duplicates: 2, needCategory: 1 });
    // Confirmed by a person, it is imported and counted; confirm all leaves it for a person to decide.
    const confirmed = row({ ...typed, is_confirmed: true });
    expect(summaryOf([confirmed]).confirmed).toBe(1);
    expect(confirmAllPlan([booked, confirmed])).toEqual({ targets: [], left: { noCategory: 0, duplicate: 1, zeroAmount: 0, notImportable: 0 } });
  });

  it.each([
    ["all confirmable", [{ suggested_category_id: 4 }, { suggested_category_id: 5 }], 2, { noCategory: 0, duplicate: 0, zeroAmount: 0, notImportable: 0 }],
    [
      "one of each kind it passes over",
      [
        { suggested_category_id: 4 },
        {},
        { suggested_category_id: 0 },
        { suggested_category_id: 4, duplicate_of_id: 9 },
        { suggested_category_id: 4, parsed_amount: 0 },
        { suggested_category_id: 4, validation_error: "invalid_date", parsed_date: null },
      ],
      1,
      { noCategory: 2, duplicate: 1, zeroAmount: 1, notImportable: 1 },
    ],
    // Rows already confirmed are neither confirmed again nor left over.
    ["confirmed rows", [{ suggested_category_id: 4, is_confirmed: true }, { is_confirmed: true, suggested_category_id: 4 }], 0, { noCategory: 0, duplicate: 0, zeroAmount: 0, notImportable: 0 }],
    ["none has a category", [{}, {}], 0, { noCategory: 2, duplicate: 0, zeroAmount: 0, notImportable: 0 }],
  ])("confirm all: %s", (_what, overs: Partial<StagingRow>[], confirmed, left) => {
    const rows = overs.map((over) => row(over));
    const plan = confirmAllPlan(rows);
    expect(plan.targets.length).toBe(confirmed);
    expect(plan.targets.every((r) => !isLocked(r) && !r.is_confirmed && r.suggested_category_id)).toBe(true);
    expect(plan.left).toEqual(left);
  });

  it.each([
    [{ confirmed: 2, noCategory: 2, duplicate: 1, zeroAmount: 0, notImportable: 0 }, "Confirm all confirmed 2 and left 3 unconfirmed (no category: 2 · duplicate: 1)"],
    [{ confirmed: 0, noCategory: 0, duplicate: 0, zeroAmount: 1, notImportable: 1 }, "Confirm all confirmed 0 and left 2 unconfirmed (no amount: 1 · not importable: 1)"],
  ])("says what it did: %j", (note, text) => {
    const t = {
      confirmAllLeft: "Confirm all confirmed {confirmed} and left {left} unconfirmed",
      leftNoCategory: "no category: {count}",
      leftDuplicate: "duplicate: {count}",
      leftZeroAmount: "no amount: {count}",
      leftNotImportable: "not importable: {count}",
    };
    expect(confirmAllText(note, t)).toBe(text);
  });
});

describe("undo stack", () => {
  const entry = (key?: string): UndoEntry => ({ label: "category", snapshots: [], key });

  it("coalesces consecutive edits under one key and keeps separate keys apart", () => {
    let stack: UndoEntry[] = [];
    stack = pushUndo(stack, entry("row:4:1"));
    stack = pushUndo(stack, entry("row:4:1"));
    stack = pushUndo(stack, entry("row:4:1"));
    expect(stack).toHaveLength(1);
    stack = pushUndo(stack, entry("row:4:2"));
    stack = pushUndo(stack, entry());
    stack = pushUndo(stack, entry());
    expect(stack).toHaveLength(4);
  });

  it("keeps the newest 50 entries", () => {
    let stack: UndoEntry[] = [];
    for (let i = 0; i < 51; i++) stack = pushUndo(stack, { label: "confirm", snapshots: [{ id: i, suggested_flow_type: null, suggested_category_id: null, is_confirmed: false, is_refund: false }] });
    expect(stack).toHaveLength(50);
    expect(stack[0]!.snapshots[0]!.id).toBe(1);
    expect(stack[49]!.snapshots[0]!.id).toBe(50);
  });

  it.each([
    ["row:7:3", 7, "row:7:3"],
    ["row:7", 7, "row:7"],
    ["row:71:3", 7, "row:7"],
    ["", 7, "row:7"],
    ["row:8:3", 7, "row:7"],
  ])("selection %j and row %i give the key %j", (selection, id, key) => expect(coalescingKey(selection, id)).toBe(key));
});

describe("picker options", () => {
  const categories = [category(1, "Groceries"), category(2, "Gröndal"), category(3, "Gym"), category(4, "Salary", "inflow"), category(5, "gRound")];

  it("filters the row's categories by the typed prefix, accents and case ignored, and always offers a new one", () => {
    const options = categoryOptions(row(), categories, "GR", texts);
    expect(options.map((o) => o.label)).toEqual(["Groceries", "Gröndal", "gRound", "New category 'GR'"]);
    expect(categoryOptions(row(), categories, "  ", texts).map((o) => o.key)).toEqual(["c1", "c2", "c3", "c5", "add"]);
    expect(categoryOptions(row({ suggested_flow_type: "inflow" }), categories, "", texts).map((o) => o.label)).toEqual(["Salary", "+ New category"]);
  });

  it("lists the types in their fixed order, refund last, and filters them too", () => {
    expect(typeOptions("", texts).map((o) => o.key)).toEqual(["tinflow", "toutflow", "tsavings_transfer", "tdebt_payment", "tinternal_transfer", "trefund"]);
    expect(typeOptions("re", texts).map((o) => o.label)).toEqual(["Refund"]);
  });

  it.each([
    ["gr", "oceries"],
    ["Gro", "ceries"],
    ["gro", "ceries"],
    ["grö", "ceries"],
    ["Groceries", ""],
    ["  ", ""],
    ["x", ""],
  ])("completion after %j is %j", (query, rest) => expect(completionOf(row(), categories, query)).toBe(rest));

  it.each([
    [0, 20, 0],
    [3, 20, 0],
    [14, 20, 11],
    [19, 20, 12],
    [5, 6, 0],
    [0, 0, 0],
  ])("highlight %i of %i options shows the window from %i", (highlight, count, start) =>
    expect(optionWindowStart(highlight, count)).toBe(start),
  );
});

describe("picker placement", () => {
  it.each([
    ["room below", 800, { top: 100, bottom: 130, left: 300, width: 150 }, { top: 132, left: 300, width: 150, maxHeight: 240, upward: false }],
    ["bottom of the window opens upward", 800, { top: 700, bottom: 730, left: 300, width: 150 }, { top: 458, left: 300, width: 150, maxHeight: 240, upward: true }],
    ["less room below but still more than above", 300, { top: 100, bottom: 130, left: 300, width: 150 }, { top: 132, left: 300, width: 150, maxHeight: 168, upward: false }],
    ["an upward list is limited to the room above", 200, { top: 100, bottom: 130, left: 300, width: 150 }, { top: 0, left: 300, width: 150, maxHeight: 98, upward: true }],
    ["kept 8 px from the right edge", 800, { top: 100, bottom: 130, left: 1150, width: 150 }, { top: 132, left: 1042, width: 150, maxHeight: 240, upward: false }],
    ["kept 8 px from the left edge", 800, { top: 100, bottom: 130, left: 2, width: 150 }, { top: 132, left: 8, width: 150, maxHeight: 240, upward: false }],
  ])("%s", (_name, height, button, expected) => expect(placePicker(button, 1200, height)).toEqual(expected));
});

describe("key tables", () => {
  const closed: [string, boolean, ReturnType<typeof closedKeyAction>][] = [
    ["ArrowDown", false, { kind: "moveRow", step: 1 }],
    ["ArrowUp", false, { kind: "moveRow", step: -1 }],
    [" ", false, { kind: "openPicker" }],
    ["Enter", false, { kind: "commit" }],
    ["Escape", false, { kind: "deselect" }],
    ["Tab", false, { kind: "field", field: "category" }],
    ["Tab", true, { kind: "field", field: "type" }],
    ["ArrowRight", false, { kind: "field", field: "category" }],
    ["ArrowLeft", false, { kind: "field", field: "type" }],
    ["g", false, { kind: "openWith", text: "g" }],
    ["é", false, { kind: "openWith", text: "é" }],
    ["Backspace", false, null],
    ["F5", false, null],
    ["Shift", true, null],
  ];
  it.each(closed)("picker closed: %j (shift %s)", (key, shift, action) => expect(closedKeyAction({ key, shift })).toEqual(action));

  const open: [string, boolean, ReturnType<typeof openKeyAction>][] = [
    ["ArrowDown", false, { kind: "highlight", step: 1 }],
    ["ArrowUp", false, { kind: "highlight", step: -1 }],
    ["Enter", false, { kind: "accept" }],
    ["Escape", false, { kind: "close" }],
    ["Tab", false, { kind: "closeToField", field: "category" }],
    ["Tab", true, { kind: "closeToField", field: "type" }],
    ["ArrowRight", false, { kind: "closeToField", field: "category" }],
    ["ArrowLeft", false, { kind: "closeToField", field: "type" }],
    ["Backspace", false, { kind: "query", edit: "backspace", text: "" }],
    [" ", false, { kind: "query", edit: "space", text: " " }],
    ["x", false, { kind: "query", edit: "char", text: "x" }],
    ["Home", false, null],
  ];
  it.each(open)("picker open: %j (shift %s)", (key, shift, action) => expect(openKeyAction({ key, shift })).toEqual(action));

  it("edits the query: no leading or doubled blank, backspace drops one character", () => {
    expect(editQuery("", "space", " ")).toBe("");
    expect(editQuery("a", "space", " ")).toBe("a ");
    expect(editQuery("a ", "space", " ")).toBe("a ");
    expect(editQuery("gr", "backspace", "")).toBe("g");
    expect(editQuery("", "backspace", "")).toBe("");
    expect(editQuery("g", "char", "r")).toBe("gr");
  });

  it("moves the highlight within the list and rows within the non-duplicate rows", () => {
    expect([moveHighlight(0, -1, 5), moveHighlight(4, 1, 5), moveHighlight(2, 1, 5), moveHighlight(3, 1, 0)]).toEqual([0, 4, 3, 0]);
    const ids = [10, 11, 12];
    expect([stepRow(ids, 10, -1), stepRow(ids, 12, 1), stepRow(ids, 11, 1), stepRow(ids, 99, 1), stepRow(ids, 99, -1), stepRow(ids, null, 1)]).toEqual([
      null,
      null,
      12,
      10,
      12,
      10,
    ]);
  });
});

describe("intake", () => {
  it.each([
    ["/tmp/a.csv", true],
    ["/tmp/A.CSV", true],
    ["/tmp/export.Txt", true],
    ["/tmp/TXT.TAB", true],
    ["/tmp/report.pdf", false],
    ["/tmp/csv", false],
    ["/tmp/a.csv.zip", false],
  ])("%s readable: %s", (path, readable) => expect(hasReadableExtension(path)).toBe(readable));

  it("reads UTF-8 as it is and anything else as Windows-1252", () => {
    expect(decodeBankBytes(new TextEncoder().encode("Café;€ 5"))).toBe("Café;€ 5");
    // "Café;€" in Windows-1252: é = 0xE9, € = 0x80.
    expect(decodeBankBytes(new Uint8Array([0x43, 0x61, 0x66, 0xe9, 0x3b, 0x80]))).toBe("Café;€");
    expect(decodeBankBytes(new Uint8Array([0x93, 0x41, 0x94, 0x20, 0x96, 0x20, 0xff]))).toBe("\u201cA\u201d \u2013 ÿ");
  });

  it.each([
    ["UTF-16LE with its mark", [0xff, 0xfe, 0x43, 0, 0xe9, 0, 0x0d, 0, 0x0a, 0, 0xac, 0x20], "Cé\r\n€"],
    ["UTF-16BE with its mark", [0xfe, 0xff, 0, 0x43, 0, 0xe9, 0, 0x0a, 0x20, 0xac], "Cé\n€"],
    ["UTF-16 surrogate pair", [0xff, 0xfe, 0x3d, 0xd8, 0x00, 0xde], "\u{1f600}"],
  ])("reads %s as UTF-16", (_name, bytes, text) => {
    expect(decodeBankBytes(new Uint8Array(bytes))).toBe(text);
  });

  it("reads each line in its own encoding when the lines differ", () => {
    const utf8 = [...new TextEncoder().encode("Café")];
    const cp1252 = [0x43, 0x61, 0x66, 0xe9];
    const bytes = [...utf8, LF, ...cp1252, CR, LF, ...utf8, CR, ...cp1252, 0x20, 0x80, LF, ...utf8];
    expect(decodeBankBytes(new Uint8Array(bytes))).toBe("Café\nCafé\r\nCafé\rCafé €\nCafé");
  });
});

describe("StagingWriteQueue", () => {
  const tick = () => new Promise((r) => setTimeout(r, 0));

  it("runs writes one at a time in the order queued", async () => {
    const queue = new StagingWriteQueue(() => undefined);
    const log: string[] = [];
    for (const name of ["a", "b", "c"]) {
      queue.enqueue(async () => {
        log.push(`start ${name}`);
        await tick();
        log.push(`end ${name}`);
      });
    }
    await queue.flush();
    expect(log).toEqual(["start a", "end a", "start b", "end b", "start c", "end c"]);
  });

  it("after a failure reports it once and skips every later write until a reset", async () => {
    const errors: unknown[] = [];
    const queue = new StagingWriteQueue((e) => errors.push(e));
    const ran: string[] = [];
    queue.enqueue(async () => ran.push("a"));
    queue.enqueue(async () => {
      throw new Error("refused");
    });
    queue.enqueue(async () => ran.push("c"));
    await queue.flush();
    expect(ran).toEqual(["a"]);
    expect(errors).toHaveLength(1);
    expect(queue.hasFailed()).toBe(true);
    queue.enqueue(async () => ran.push("d"));
    await queue.flush();
    expect(ran).toEqual(["a"]);
    queue.reset();
    expect(queue.hasFailed()).toBe(false);
    queue.enqueue(async () => ran.push("e"));
    await queue.flush();
    expect(ran).toEqual(["a", "e"]);
  });

  it("skips writes queued before a reset that are still waiting their turn", async () => {
    const queue = new StagingWriteQueue(() => undefined);
    const ran: string[] = [];
    let release!: () => void;
    queue.enqueue(() => new Promise<void>((r) => (release = r)).then(() => void ran.push("slow")));
    queue.enqueue(async () => ran.push("stale"));
    await tick();
    const old = queue.flush();
    queue.reset();
    queue.enqueue(async () => ran.push("fresh"));
    release();
    await old;
    await queue.flush();
    expect(ran.sort()).toEqual(["fresh", "slow"]);
  });

  it("fail() stops later writes like a failed one", async () => {
    const queue = new StagingWriteQueue(() => undefined);
    const ran: string[] = [];
    queue.fail();
    queue.enqueue(async () => ran.push("x"));
    await queue.flush();
    expect(ran).toEqual([]);
  });
});

describe("the lines staging could not read", () => {
  const texts = { unreadableLine: "{count} line could not be read: {lines}", unreadableLines: "{count} lines could not be read: {lines}" };
  it.each([
    [[14], "1 line could not be read: 14"],
    [[14, 27], "2 lines could not be read: 14, 27"],
  ])("%j", (lines, text) => {
    expect(unreadableLinesText(lines, texts)).toBe(text);
  });
});

describe("reachesBeyondYear", () => {
  const at = (parsed_date: string | null) => ({ parsed_date }) as StagingRow;
  it.each([
    [[at("2026-01-05"), at("2026-12-27")], false],
    [[at("2025-12-27"), at("2026-01-05")], true],
    [[at("2024-03-01")], true],
    [[at(null), at("2026-06-01")], false],
    [[], false],
  ])("%j beyond 2026: %s", (rows, beyond) => {
    expect(reachesBeyondYear(rows, 2026)).toBe(beyond);
  });
});

describe("what a commit did, and what it would leave out", () => {
  const texts = {
    importedOne: "{count} transaction imported",
    importedMany: "{count} transactions imported",
    matchedOne: "{count} line matched",
    matchedMany: "{count} lines matched",
    leftOutOne: "{count} row left out",
    leftOutMany: "{count} rows left out",
    otherAccountsOne: "{count} row of another account",
    otherAccountsMany: "{count} rows of other accounts",
  };
  it.each([
    [{ imported: 1, matched: 0, left_out: 0, other_accounts: 0 }, "1 transaction imported"],
    [{ imported: 0, matched: 1, left_out: 10, other_accounts: 0 }, "0 transactions imported · 1 line matched · 10 rows left out"],
    [{ imported: 3, matched: 2, left_out: 1, other_accounts: 0 }, "3 transactions imported · 2 lines matched · 1 row left out"],
    [{ imported: 2, matched: 0, left_out: 0, other_accounts: 1 }, "2 transactions imported · 1 row of another account"],
    [{ imported: 1, matched: 0, left_out: 1, other_accounts: 36 }, "1 transaction imported · 1 row left out · 36 rows of other accounts"],
  ])("%j", (done, text) => {
    expect(commitDoneText(done, texts)).toBe(text);
  });

  it("counts the rows a person could still confirm, not the matched or greyed ones", () => {
    const rows = [
      stagingRow(1, { is_confirmed: true, suggested_category_id: 4 }),
      stagingRow(2, {}),
      stagingRow(3, { duplicate_of_id: 9, duplicate_is_manual: true }),
      stagingRow(4, { duplicate_of_id: 9 }),
      stagingRow(5, { parsed_amount: 0 }),
      stagingRow(6, { suggested_category_id: 4 }),
    ];
    expect(leftUnconfirmedCount(rows)).toBe(2);
  });
});

describe("a download of several own accounts", () => {
  const two = [
    { number: "NL01INGB0001111111", row_count: 3 },
    { number: "NL02INGB0002222222", row_count: 1 },
  ];
  it.each([
    ["the remembered number, when the file holds it", two, "NL02INGB0002222222", "NL02INGB0002222222"],
    ["nothing when the account remembers another number", two, "NL09INGB0009999999", null],
    ["nothing when the account remembers none", two, null, null],
    ["nothing for a file of one account: there is nothing to choose", [two[0]!], "NL01INGB0001111111", null],
    ["nothing for a file without numbers", [], "NL01INGB0001111111", null],
  ])("preselects %s", (_what, file, remembered, chosen) => {
    expect(preselectedNumber(file, remembered)).toBe(chosen);
  });

  it("reviews the chosen account's rows and the rows without a number; the others' rows stand apart in file order", () => {
    const rows = [
      stagingRow(1, { own_account: "NL01INGB0001111111" }),
      stagingRow(2, { own_account: "NL02INGB0002222222" }),
      stagingRow(3, { own_account: null }),
      stagingRow(4, { own_account: "NL03INGB0003333333" }),
      stagingRow(5, { own_account: "NL02INGB0002222222" }),
    ];
    const ids = (list: StagingRow[]) => list.map((r) => r.id);
    expect([ids(rowsTakingPart(rows, "NL01INGB0001111111")), ids(otherAccountRows(rows, "NL01INGB0001111111"))]).toEqual([[1, 3], [2, 4, 5]]);
    expect([ids(rowsTakingPart(rows, "NL02INGB0002222222")), ids(otherAccountRows(rows, "NL02INGB0002222222"))]).toEqual([[2, 3, 5], [1, 4]]);
    // Until a number is chosen every row is under review.
    expect([ids(rowsTakingPart(rows, null)), ids(otherAccountRows(rows, null))]).toEqual([[1, 2, 3, 4, 5], []]);
    // What the commit button counts and what the leave-out question counts follow the chosen account.
    const confirmed = rows.map((r) => ({ ...r, is_confirmed: true, suggested_category_id: 4 }));
    expect(summaryOf(rowsTakingPart(confirmed, "NL02INGB0002222222")).confirmed).toBe(3);
    expect(leftUnconfirmedCount(rowsTakingPart(rows, "NL01INGB0001111111"))).toBe(2);
  });

  it.each([
    ["another account imported from the file's only number", [two[0]!], 1, "Spaar"],
    ["not this account itself", [two[0]!], 2, undefined],
    ["not when no account remembers the number", [{ number: "NL07INGB0007777777", row_count: 2 }], 1, undefined],
    ["not for a file of several accounts: its review asks which one", two, 1, undefined],
    ["not for a file without numbers", [], 1, undefined],
  ])("asks before staging: %s", (_what, file, into, asked) => {
    const accounts = [account(1, "Betaal", null), account(2, "Spaar", "NL01INGB0001111111"), account(3, "Oud", null)];
    expect(rememberedElsewhere(file, accounts, into)?.name).toBe(asked);
  });
});

// The staging grid's rules that need no screen: row order and keys, patches and snapshots, the undo stack,
// the summary counts, the picker's options, completion, visible window and placement, and file intake checks.
import type { Account, Category, FileAccount, FlowType, Id, StagedRowPatch, StagingRow } from "../../commands";

export type { FileAccount, StagedRowPatch, StagingRow } from "../../commands";

export type TypeChoice = FlowType | "refund";
export type Field = "type" | "category";

export interface RowSnapshot {
  id: Id;
  suggested_flow_type: string | null;
  suggested_category_id: Id | null;
  is_confirmed: boolean;
  is_refund: boolean;
}

export interface DraftSplit {
  category_id: Id;
  amount: number;
  note: string | null;
}

export type UndoLabel = "type" | "category" | "confirm" | "confirmAll" | "split";

export interface UndoEntry {
  label: UndoLabel;
  snapshots: RowSnapshot[];
  key?: string;
  splitRestore?: { rowId: Id; drafts: DraftSplit[] };
}

export const UNDO_LIMIT = 50;

/** Accents, letter case and runs of white space do not tell two names apart. */
export function normalizeImportKey(text: string): string {
  return text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/\s+/g, " ")
    .trim();
}

export const counterpartyKey = (row: StagingRow): string => normalizeImportKey(row.raw_counterparty ?? "");
export const isDuplicate = (row: StagingRow): boolean => row.duplicate_of_id !== null;
/** A line of 0,00 moves no money; the commit leaves it out. */
export const isZeroAmount = (row: StagingRow): boolean => row.parsed_amount === 0;
/** A line the backend could not read into a transaction (its date is not a calendar date, say): it cannot be confirmed. */
export const hasValidationError = (row: StagingRow): boolean => row.validation_error !== null && row.validation_error !== "";
/** Rows that no commit turns into a transaction: shown greyed, never edited, never counted as confirmed. */
/**
 * A bank line that a payment typed by hand (or made by the recurring catch-up) already books: it is shown as
 * booked and left unconfirmed, but unlike a duplicate of an imported line a person may still confirm it.
 */
export const isBookedByHand = (row: StagingRow): boolean => isDuplicate(row) && row.duplicate_is_manual;
/** A line already booked by hand that is left unconfirmed: the commit matches it to that payment. */
export const isMatched = (row: StagingRow): boolean => isBookedByHand(row) && !row.is_confirmed && !hasValidationError(row);
export const isLocked = (row: StagingRow): boolean =>
  (isDuplicate(row) && !isBookedByHand(row)) || isZeroAmount(row) || hasValidationError(row);
export const hasCategory = (row: StagingRow): boolean => row.suggested_category_id !== null && row.suggested_category_id !== 0;

export interface ReasonTexts {
  duplicate: string;
  bookedByHand: string;
  matchedTo: string;
  zeroAmount: string;
  invalidDate: string;
  amountTooLarge: string;
  notImportable: string;
}

/**
 * What a row's name is followed by: why it is greyed (a duplicate, a line of 0,00, the text of its validation code),
 * or that a payment typed by hand already books it; null for an ordinary row.
 */
export function rowReason(row: StagingRow, texts: ReasonTexts): string | null {
  if (hasValidationError(row)) {
    if (row.validation_error === "invalid_date") return texts.invalidDate;
    if (row.validation_error === "amount_too_large") return texts.amountTooLarge;
    return texts.notImportable;
  }
  if (isZeroAmount(row)) return texts.zeroAmount;
  if (isBookedByHand(row)) return row.duplicate_date === null ? texts.bookedByHand : texts.matchedTo.replace("{date}", dayMonthYear(row.duplicate_date));
  if (isDuplicate(row)) return texts.duplicate;
  return null;
}

/** What "Confirm all" does: the open rows it confirms, and how many open rows it leaves, by the reason. */
export interface ConfirmAllPlan {
  targets: StagingRow[];
  left: { noCategory: number; duplicate: number; zeroAmount: number; notImportable: number };
}

export function confirmAllPlan(rows: readonly StagingRow[]): ConfirmAllPlan {
  const plan: ConfirmAllPlan = { targets: [], left: { noCategory: 0, duplicate: 0, zeroAmount: 0, notImportable: 0 } };
  for (const row of rows) {
    if (hasValidationError(row)) plan.left.notImportable += 1;
    else if (isZeroAmount(row)) plan.left.zeroAmount += 1;
    else if (isLocked(row)) plan.left.duplicate += 1;
    else if (row.is_confirmed) continue;
    // A line already booked by hand is confirmed one at a time, by a person who means it.
    else if (isBookedByHand(row)) plan.left.duplicate += 1;
    else if (!hasCategory(row)) plan.left.noCategory += 1;
    else plan.targets.push(row);
  }
  return plan;
}

// ---- A file of several own accounts ----

/** A download of several own accounts (a bank's "all accounts" download): the review asks which one this is. */
export const holdsSeveralAccounts = (accounts: readonly FileAccount[]): boolean => accounts.length > 1;

/**
 * A row of another of the file's own accounts than the chosen one: it takes no part in this commit. Until a number
 * is chosen, and for rows the bank wrote no number for, every row takes part.
 */
export const isOtherAccount = (row: StagingRow, own: string | null): boolean =>
  own !== null && row.own_account !== null && row.own_account !== own;

/** The rows the review works on and the commit books: every row but the other accounts'. */
export function rowsTakingPart(rows: readonly StagingRow[], own: string | null): StagingRow[] {
  return own === null ? (rows as StagingRow[]) : rows.filter((row) => !isOtherAccount(row, own));
}

/** The other accounts' rows, in file order: shown greyed after the rest. */
export function otherAccountRows(rows: readonly StagingRow[], own: string | null): StagingRow[] {
  return own === null ? [] : rows.filter((row) => isOtherAccount(row, own));
}

/** The number chosen before the person is asked: the one the account was imported from, when the file holds it. */
export function preselectedNumber(accounts: readonly FileAccount[], remembered: string | null): string | null {
  if (!holdsSeveralAccounts(accounts) || remembered === null) return null;
  return accounts.some((a) => a.number === remembered) ? remembered : null;
}

/** The other account that was imported from `number` before, if one was. */
export function accountRemembering(accounts: readonly Account[], number: string, except: Id | null): Account | undefined {
  return accounts.find((a) => a.id !== except && a.import_account_number === number);
}

/**
 * A file of one own account whose number another account was imported from: staging it into this account is
 * asked first, since it is most likely that account's download.
 */
export function rememberedElsewhere(file: readonly FileAccount[], accounts: readonly Account[], accountId: Id | null): Account | undefined {
  const only = file.length === 1 ? file[0] : undefined;
  return only ? accountRemembering(accounts, only.number, accountId) : undefined;
}

/** "2 lines could not be read: 14, 27": the lines of the file that staging could not read as a row. */
export function unreadableLinesText(lines: readonly number[], texts: { unreadableLine: string; unreadableLines: string }): string {
  const pattern = lines.length === 1 ? texts.unreadableLine : texts.unreadableLines;
  return pattern.replace("{count}", String(lines.length)).replace("{lines}", lines.join(", "));
}

/** The rows a commit would throw away though the person could still confirm them. */
export function leftUnconfirmedCount(rows: readonly StagingRow[]): number {
  return rows.filter((row) => !row.is_confirmed && !isLocked(row) && !isMatched(row)).length;
}

/**
 * "3 transactions imported · 1 matched to a booked payment · 2 rows left out · 4 rows of other accounts not booked",
 * each count with its plural.
 */
export function commitDoneText(
  done: { imported: number; matched: number; left_out: number; other_accounts: number },
  texts: {
    importedOne: string;
    importedMany: string;
    matchedOne: string;
    matchedMany: string;
    leftOutOne: string;
    leftOutMany: string;
    otherAccountsOne: string;
    otherAccountsMany: string;
  },
): string {
  const part = (count: number, one: string, many: string) => (count === 1 ? one : many).replace("{count}", String(count));
  const parts = [part(done.imported, texts.importedOne, texts.importedMany)];
  if (done.matched > 0) parts.push(part(done.matched, texts.matchedOne, texts.matchedMany));
  if (done.left_out > 0) parts.push(part(done.left_out, texts.leftOutOne, texts.leftOutMany));
  if (done.other_accounts > 0) parts.push(part(done.other_accounts, texts.otherAccountsOne, texts.otherAccountsMany));
  return parts.join(" · ");
}

export const leftCount = (left: ConfirmAllPlan["left"]): number => left.noCategory + left.duplicate + left.zeroAmount + left.notImportable;
export const flowTypeOf = (row: StagingRow): string => row.suggested_flow_type || "outflow";
export const typeChoiceOf = (row: StagingRow): string =>
  flowTypeOf(row) === "outflow" && row.is_refund ? "refund" : flowTypeOf(row);
export const flowOfChoice = (choice: string): string => (choice === "refund" ? "outflow" : choice);

const rank = (row: StagingRow): number => (isLocked(row) ? 3 : row.is_confirmed ? 1 : isBookedByHand(row) ? 2 : 0);

/**
 * Open rows first, then confirmed ones, then the lines already booked by hand, then the rows that are not
 * imported, each group in file order.
 */
export function displayOrder(rows: readonly StagingRow[]): StagingRow[] {
  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => rank(a.row) - rank(b.row) || a.index - b.index)
    .map((entry) => entry.row);
}

export function firstOpenRow(rows: readonly StagingRow[]): StagingRow | undefined {
  return displayOrder(rows).find((row) => !row.is_confirmed && !isLocked(row) && !isBookedByHand(row));
}

export function patchOf(
  row: StagingRow,
  changes: { flow_type?: string; category_id?: Id | null; is_confirmed?: boolean; is_refund?: boolean } = {},
): StagedRowPatch {
  return {
    id: row.id,
    flow_type: changes.flow_type ?? (row.suggested_flow_type || "outflow"),
    category_id: changes.category_id !== undefined ? changes.category_id : row.suggested_category_id,
    is_confirmed: changes.is_confirmed ?? row.is_confirmed,
    is_refund: changes.is_refund ?? row.is_refund,
  };
}

export function snapshotOf(row: StagingRow): RowSnapshot {
  return {
    id: row.id,
    suggested_flow_type: row.suggested_flow_type,
    suggested_category_id: row.suggested_category_id,
    is_confirmed: row.is_confirmed,
    is_refund: row.is_refund,
  };
}

export function restorePatch(snapshot: RowSnapshot): StagedRowPatch {
  return {
    id: snapshot.id,
    flow_type: snapshot.suggested_flow_type || "outflow",
    category_id: snapshot.suggested_category_id,
    is_confirmed: snapshot.is_confirmed,
    is_refund: snapshot.is_refund,
  };
}

/** Whether a coalescing or selection key belongs to the row. */
export function keyBelongsTo(key: string | undefined, id: Id): boolean {
  if (!key) return false;
  return key === `row:${id}` || key.startsWith(`row:${id}:`);
}

/** The selection key while it belongs to the edited row, else the row's own key. */
export function coalescingKey(selectionKey: string, id: Id): string {
  return keyBelongsTo(selectionKey, id) ? selectionKey : `row:${id}`;
}

/**
 * An entry with the same coalescing key as the last one adds nothing: the older snapshot already covers
 * everything done to that row since it became active. The stack keeps its newest 50 entries.
 */
export function pushUndo(stack: readonly UndoEntry[], entry: UndoEntry): UndoEntry[] {
  const last = stack[stack.length - 1];
  if (entry.key && last?.key === entry.key) return stack as UndoEntry[];
  const next = [...stack, entry];
  return next.length > UNDO_LIMIT ? next.slice(next.length - UNDO_LIMIT) : next;
}

export interface Summary {
  rows: number;
  confirmed: number;
  duplicates: number;
  needCategory: number;
}

export function summaryOf(rows: readonly StagingRow[]): Summary {
  let confirmed = 0;
  let duplicates = 0;
  const open = new Set<string>();
  for (const row of rows) {
    if (isDuplicate(row)) duplicates += 1;
    if (isLocked(row)) continue;
    if (row.is_confirmed) confirmed += 1;
    if (isBookedByHand(row)) continue;
    if (!hasCategory(row)) {
      const key = counterpartyKey(row);
      if (key) open.add(key);
    }
  }
  return { rows: rows.length, confirmed, duplicates, needCategory: open.size };
}

/** The other open rows of the same counterparty, which a commit offers to treat alike. */
export function relatedRows(rows: readonly StagingRow[], source: StagingRow, splitIds: ReadonlySet<Id>): StagingRow[] {
  const key = counterpartyKey(source);
  if (!key || splitIds.has(source.id)) return [];
  return rows.filter(
    (row) =>
      row.id !== source.id &&
      !isLocked(row) &&
      !isBookedByHand(row) &&
      !row.is_confirmed &&
      !splitIds.has(row.id) &&
      counterpartyKey(row) === key,
  );
}

export function bankLabel(code: string | null, unknown: string): string {
  if (code === "ing") return "ING";
  if (code === "rabobank") return "Rabobank";
  if (code === "abn_amro") return "ABN AMRO";
  return unknown;
}

// ---- The option picker ----

export type PickerOption =
  | { key: string; label: string; kind: "category"; categoryId: Id }
  | { key: string; label: string; kind: "type"; choice: TypeChoice }
  | { key: "add"; label: string; kind: "addCategory" };

export const TYPE_CHOICES: TypeChoice[] = ["inflow", "outflow", "savings_transfer", "debt_payment", "internal_transfer", "refund"];

export interface OptionTexts {
  typeLabel(choice: TypeChoice): string;
  createNamed(query: string): string;
  addCategory: string;
}

function matches(label: string, query: string): boolean {
  const q = normalizeImportKey(query);
  return q === "" || normalizeImportKey(label).startsWith(q);
}

export function typeOptions(query: string, texts: OptionTexts): PickerOption[] {
  return TYPE_CHOICES.map((choice) => ({ key: `t${choice}`, label: texts.typeLabel(choice), kind: "type" as const, choice })).filter(
    (option) => matches(option.label, query),
  );
}

export function categoryOptions(row: StagingRow, categories: readonly Category[], query: string, texts: OptionTexts): PickerOption[] {
  const flow = flowTypeOf(row);
  const options: PickerOption[] = categories
    .filter((c) => c.flow_type_group === flow)
    .map((c) => ({ key: `c${c.id}`, label: c.name, kind: "category" as const, categoryId: c.id }))
    .filter((option) => matches(option.label, query));
  options.push({ key: "add", label: query !== "" ? texts.createNamed(query) : texts.addCategory, kind: "addCategory" });
  return options;
}

export function optionsFor(
  row: StagingRow,
  field: Field,
  categories: readonly Category[],
  query: string,
  texts: OptionTexts,
): PickerOption[] {
  return field === "category" ? categoryOptions(row, categories, query, texts) : typeOptions(query, texts);
}

/** The key of the option that holds the row's current value in a field. */
export function currentOptionKey(row: StagingRow, field: Field): string | null {
  if (field === "type") return `t${typeChoiceOf(row)}`;
  return hasCategory(row) ? `c${row.suggested_category_id}` : null;
}

/** What the category cell shows faint after the typed text: the rest of the first matching name. */
export function completionOf(row: StagingRow, categories: readonly Category[], query: string): string {
  if (query.trim() === "") return "";
  const key = normalizeImportKey(query);
  const flow = flowTypeOf(row);
  const match = categories.find((c) => c.flow_type_group === flow && normalizeImportKey(c.name).startsWith(key));
  return match && match.name.length > query.length ? match.name.slice(query.length) : "";
}

export const VISIBLE_OPTIONS = 8;

/** The first index of the options drawn: the highlighted one stays in view with three above it where possible. */
export function optionWindowStart(highlight: number, count: number): number {
  return Math.max(0, Math.min(highlight - 3, count - VISIBLE_OPTIONS));
}

export interface Rect {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

export interface Placement {
  top: number;
  left: number;
  width: number;
  maxHeight: number;
  upward: boolean;
}

export const PICKER_MAX_HEIGHT = 240;

/** Under the field, or above it when the window has too little room below and more above. */
export function placePicker(button: Rect, windowWidth: number, windowHeight: number): Placement {
  const below = windowHeight - button.bottom - 2;
  const above = button.top - 2;
  const upward = below < PICKER_MAX_HEIGHT && above > below;
  const maxHeight = Math.max(0, Math.min(PICKER_MAX_HEIGHT, upward ? above : below));
  const top = upward ? button.top - 2 - maxHeight : button.bottom + 2;
  const width = button.width;
  const left = Math.max(8, Math.min(button.left, windowWidth - width - 8));
  return { top, left, width, maxHeight, upward };
}

// ---- Intake ----

const READABLE_EXTENSIONS = [".csv", ".txt", ".tab"];

/** The file types the backend reads, whatever the letter case of the name. */
export function hasReadableExtension(path: string): boolean {
  const lower = path.toLowerCase();
  return READABLE_EXTENSIONS.some((ext) => lower.endsWith(ext));
}

export const FILE_CHOOSER_ACCEPT = READABLE_EXTENSIONS.join(",");

// Windows-1252 differs from Latin-1 only in 0x80–0x9F; the five bytes it leaves undefined keep their code point.
const CP1252_HIGH = [
  0x20ac, 0x81, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8d, 0x017d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x9d, 0x017e, 0x0178,
];

function decodeWindows1252(bytes: Uint8Array): string {
  let text = "";
  const CHUNK = 8192;
  for (let start = 0; start < bytes.length; start += CHUNK) {
    const codes = Array.from(bytes.subarray(start, start + CHUNK), (b) => (b >= 0x80 && b <= 0x9f ? CP1252_HIGH[b - 0x80]! : b));
    text += String.fromCharCode(...codes);
  }
  return text;
}

function decodeUtf8OrWindows1252(bytes: Uint8Array): string {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return decodeWindows1252(bytes);
  }
}

const CR = 0x0d;
const LF = 0x0a;

/**
 * Bank files come as UTF-8 or as Windows-1252, and a spreadsheet's "Unicode text" as UTF-16 with a byte-order
 * mark. A file that is not valid UTF-8 throughout is read line by line, since pasted-together exports mix both;
 * line ends are ASCII bytes and never part of a UTF-8 character, so cutting there splits none.
 */
export function decodeBankBytes(input: ArrayBuffer | Uint8Array): string {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder("utf-16le").decode(bytes);
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder("utf-16be").decode(bytes);
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    const parts: string[] = [];
    let start = 0;
    for (let at = 0; at < bytes.length; at += 1) {
      if (bytes[at] !== CR && bytes[at] !== LF) continue;
      parts.push(decodeUtf8OrWindows1252(bytes.subarray(start, at + 1)));
      start = at + 1;
    }
    if (start < bytes.length) parts.push(decodeUtf8OrWindows1252(bytes.subarray(start)));
    return parts.join("");
  }
}

/** "YYYY-MM-DD" as "DD-MM". */
export function dayMonth(date: string): string {
  const [, m, d] = date.split("-");
  return `${d}-${m}`;
}

/** "YYYY-MM-DD" as "DD-MM-YYYY". */
export function dayMonthYear(date: string): string {
  const [y, m, d] = date.split("-");
  return `${d}-${m}-${y}`;
}

/** Whether some row of the batch lies outside `year`: then "05-01" and "27-12" alone would not tell the years apart. */
export function reachesBeyondYear(rows: readonly StagingRow[], year: number): boolean {
  const own = String(year);
  return rows.some((row) => row.parsed_date !== null && row.parsed_date.slice(0, 4) !== own);
}

export interface ConfirmAllTexts {
  confirmAllLeft: string;
  leftNoCategory: string;
  leftDuplicate: string;
  leftZeroAmount: string;
  leftNotImportable: string;
}

/** "Confirm all confirmed 2 and left 3 unconfirmed (no category: 2 · duplicate: 1)": only the reasons that occur. */
export function confirmAllText(note: { confirmed: number } & ConfirmAllPlan["left"], t: ConfirmAllTexts): string {
  const parts = (
    [
      [note.noCategory, t.leftNoCategory],
      [note.duplicate, t.leftDuplicate],
      [note.zeroAmount, t.leftZeroAmount],
      [note.notImportable, t.leftNotImportable],
    ] as const
  )
    .filter(([count]) => count > 0)
    .map(([count, text]) => text.replace("{count}", String(count)));
  const head = t.confirmAllLeft.replace("{confirmed}", String(note.confirmed)).replace("{left}", String(leftCount(note)));
  return `${head} (${parts.join(" · ")})`;
}

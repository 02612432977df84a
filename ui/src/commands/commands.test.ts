import { describe, expect, it, vi } from "vitest";

const sent: { cmd: string; args: unknown }[] = [];
vi.mock("../shell", () => ({
  invoke: (cmd: string, args: unknown) => {
    sent.push({ cmd, args });
    return Promise.resolve(null);
  },
}));

const c = await import(".");

const commitment = {
  personId: 1,
  name: "Insurance",
  categoryId: 4,
  amount: 12000,
  period: "yearly",
  startDate: "2025-01-01",
  endDate: null,
  allocationMode: "spread",
};
const receipt = {
  personId: 1,
  transactionId: null,
  title: "Bon",
  description: null,
  docDate: null,
  originalFilename: "bon.pdf",
  mimeType: "application/pdf",
  bytes: [0, 37, 255],
};

// Each row: the call, the command name, and the exact argument object that must travel (JSON text included, so an
// undefined key would show up as missing).
const CASES: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ["get_settings sends an empty object", () => c.getSettings(), "get_settings", {}],
  ["list_persons sends an empty object", () => c.listPersons(), "list_persons", {}],
  ["list_backups sends an empty object", () => c.listBackups(), "list_backups", {}],
  ["pick_folder sends an empty object", () => c.pickFolder(), "pick_folder", {}],
  ["get_db_path sends an empty object", () => c.getDbPath(), "get_db_path", {}],
  ["update_person without a year sends null", () => c.updatePerson(2, "Sam"), "update_person", { id: 2, name: "Sam", planningStartYear: null }],
  ["update_person keeps a given year", () => c.updatePerson(2, "Sam", 2023), "update_person", { id: 2, name: "Sam", planningStartYear: 2023 }],
  [
    "copy_budgets_forward defaults overwrite to false",
    () => c.copyBudgetsForward(1, 2025, 1, 2025, 2),
    "copy_budgets_forward",
    { personId: 1, srcYear: 2025, srcMonth: 1, dstYear: 2025, dstMonth: 2, overwrite: false },
  ],
  [
    "copy_budgets_forward passes overwrite",
    () => c.copyBudgetsForward(1, 2025, 1, 2025, 2, true),
    "copy_budgets_forward",
    { personId: 1, srcYear: 2025, srcMonth: 1, dstYear: 2025, dstMonth: 2, overwrite: true },
  ],
  [
    "commit_import defaults skipBeforeStart to false and the own account to none",
    () => c.commitImport("b1", 1, 3),
    "commit_import",
    { batchId: "b1", personId: 1, accountId: 3, skipBeforeStart: false, ownAccount: null },
  ],
  [
    "commit_import names the own account of a download of several",
    () => c.commitImport("b1", 1, 3, true, "NL02INGB0002222222"),
    "commit_import",
    { batchId: "b1", personId: 1, accountId: 3, skipBeforeStart: true, ownAccount: "NL02INGB0002222222" },
  ],
  [
    "check_import_start_year names the own account of a download of several",
    () => c.checkImportStartYear("b1", 1, "NL02INGB0002222222"),
    "check_import_start_year",
    { batchId: "b1", personId: 1, ownAccount: "NL02INGB0002222222" },
  ],
  [
    "create_commitment fills autoLink and recurringItemId",
    () => c.createCommitment(commitment),
    "create_commitment",
    { ...commitment, autoLink: false, recurringItemId: null },
  ],
  [
    "create_commitment treats null defaults as missing",
    () => c.createCommitment({ ...commitment, autoLink: null, recurringItemId: null }),
    "create_commitment",
    { ...commitment, autoLink: false, recurringItemId: null },
  ],
  [
    "create_commitment keeps given values",
    () => c.createCommitment({ ...commitment, autoLink: true, recurringItemId: 9 }),
    "create_commitment",
    { ...commitment, autoLink: true, recurringItemId: 9 },
  ],
  [
    "update_commitment fills autoLink",
    () => c.updateCommitment({ ...commitment, id: 5, isActive: true }),
    "update_commitment",
    { ...commitment, id: 5, isActive: true, autoLink: false },
  ],
  ["create_document sends the bytes as an array of integers", () => c.createDocument(receipt), "create_document", receipt],
  [
    "check_manual_duplicates keeps nulls",
    () => c.checkManualDuplicates(1, "2025-03-01", 1250, "outflow", null, null),
    "check_manual_duplicates",
    { personId: 1, date: "2025-03-01", amount: 1250, flowType: "outflow", counterparty: null, excludeId: null },
  ],
  [
    "create_tag keeps its argument order's keys",
    () => c.createTag("Holiday", null, 2),
    "create_tag",
    { name: "Holiday", color: null, personId: 2 },
  ],
  [
    "export with the whole history sends null period",
    () => c.exportTransactionsCsvToFile(1, null, null),
    "export_transactions_csv_to_file",
    { personId: 1, year: null, month: null },
  ],
];

describe("command layer", () => {
  it.each(CASES)("%s", async (_title, call, cmd, args) => {
    sent.length = 0;
    await call();
    expect(sent).toHaveLength(1);
    expect(sent[0]!.cmd).toBe(cmd);
    expect(JSON.parse(JSON.stringify(sent[0]!.args))).toEqual(args);
    expect(Object.values(sent[0]!.args as object)).not.toContain(undefined);
  });

  it("copies exactly the nine catch-up fields", () => {
    const ready = {
      recurring_id: 3,
      period: "2025-04",
      name: "Rent",
      amount: 90000,
      category_id: 2,
      account_id: 1,
      flow_type: "outflow" as const,
      date: "2025-04-01",
      effective_date: "2025-04-01",
      status: "ready",
      extra: 1,
    };
    expect(Object.keys(c.toConfirmedItem(ready))).toEqual([
      "recurring_id",
      "period",
      "name",
      "amount",
      "category_id",
      "account_id",
      "flow_type",
      "date",
      "effective_date",
    ]);
  });

  it("returns the shell's rejection unchanged", async () => {
    const failure = { kind: "validation", code: "last_profile", message: "m" };
    const shell = await import("../shell");
    vi.spyOn(shell, "invoke").mockRejectedValueOnce(failure);
    await expect(c.deletePerson(1)).rejects.toBe(failure);
  });
});

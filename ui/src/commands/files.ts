// Import, documents, backups, exports and the database path.
import { call } from "./call";
import type { CreateDocumentArgs, Id, SplitInput, StagedRowPatch, UpdateDocumentArgs } from "./types";

// ---- Bank import ----

export const readFileText = (path: string) => call("read_file_text", { path });
export const parseCsv = (personId: Id, csvContent: string, accountId: Id | null) => call("parse_csv", { personId, csvContent, accountId });
export const getStagedRows = (batchId: string) => call("get_staged_rows", { batchId });
export const setStagedRows = (batchId: string, patches: StagedRowPatch[]) =>
  call("set_staged_rows", { batchId, patches });
export const getStagedSplits = (stagingRowId: Id) => call("get_staged_splits", { stagingRowId });
export const setStagedSplits = (batchId: string, stagingRowId: Id, splits: SplitInput[]) =>
  call("set_staged_splits", { batchId, stagingRowId, splits });
export const listStagedSplitRows = (batchId: string) => call("list_staged_split_rows", { batchId });
export const setStagedRowAndSplits = (batchId: string, patch: StagedRowPatch, splits: SplitInput[]) =>
  call("set_staged_row_and_splits", { batchId, patch, splits });
// `ownAccount` is the number of the account imported into, among the several a download may hold.
export const checkImportStartYear = (batchId: string, personId: Id, ownAccount: string | null = null) =>
  call("check_import_start_year", { batchId, personId, ownAccount });
export const commitImport = (batchId: string, personId: Id, accountId: Id, skipBeforeStart?: boolean, ownAccount: string | null = null) =>
  call("commit_import", { batchId, personId, accountId, skipBeforeStart: skipBeforeStart ?? false, ownAccount });
export const discardImport = (batchId: string) => call("discard_import", { batchId });
export const listImportBatches = (personId: Id) => call("list_import_batches", { personId });

// ---- Documents, restore points, the vault and exports ----

export const listDocuments = (personId: Id) => call("list_documents", { personId });
export const listTransactionDocuments = (personId: Id, transactionId: Id) =>
  call("list_transaction_documents", { personId, transactionId });
export const createDocument = (args: CreateDocumentArgs) => call("create_document", { ...args });
export const createDocumentFromPath = (personId: Id, transactionId: Id | null, path: string) =>
  call("create_document_from_path", { personId, transactionId, path });
export const updateDocument = (args: UpdateDocumentArgs) => call("update_document", { ...args });
export const documentTagsMap = (personId: Id) => call("document_tags_map", { personId });
export const getDocumentBytes = (personId: Id, id: Id) => call("get_document_bytes", { personId, id });
export const saveDocumentCopy = (personId: Id, id: Id) => call("save_document_copy", { personId, id });
export const deleteDocument = (personId: Id, id: Id) => call("delete_document", { personId, id });

export const createBackup = (label: string | null) => call("create_backup", { label });
export const listBackups = () => call("list_backups", {});
export const restoreBackup = (backupPath: string) => call("restore_backup", { backupPath });
export const pickFolder = () => call("pick_folder", {});
export const backupVaultToFolder = (destination: string) =>
  call("backup_vault_to_folder", { destination });
export const restoreVaultFromFolder = (source: string) => call("restore_vault_from_folder", { source });
export const exportTransactionsCsvToFile = (personId: Id, year: number | null, month: number | null) =>
  call("export_transactions_csv_to_file", { personId, year, month });
export const exportTransactionsJsonToFile = (personId: Id, year: number | null, month: number | null) =>
  call("export_transactions_json_to_file", { personId, year, month });
// An emptied year field sends null, which the backend's argument check refuses.
export const exportBudgetsJsonToFile = (personId: Id, year: number | null, month: number) =>
  // The backend types the year as a number; null is sent on purpose and refused by its argument check.
  call("export_budgets_json_to_file", { personId, year: year as number, month });
export const getDbPath = () => call("get_db_path", {});

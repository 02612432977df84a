// Import, documents, backups, exports and the database path.
import { invoke } from "../shell";
import type { CreateDocumentArgs, Id, SplitInput, TagsById, UpdateDocumentArgs } from "./types";

// ---- Bank import: the records of the staging area as the backend writes them ----

export interface ParseResult {
  batch_id: string;
  detected_bank: string | null;
}

export interface StagingRow {
  id: Id;
  raw_date: string | null;
  raw_amount: string | null;
  raw_description: string | null;
  raw_counterparty: string | null;
  parsed_date: string | null;
  /** Cents without sign; the direction is in the flow type. */
  parsed_amount: number | null;
  suggested_flow_type: string | null;
  suggested_category_id: Id | null;
  duplicate_of_id: Id | null;
  is_confirmed: boolean;
  is_refund: boolean;
  /** The row's line in its bank file (the header is line 1); null for rows staged by an older version. */
  source_line?: number | null;
}

export interface StagedRowPatch {
  id: Id;
  flow_type: string;
  category_id: Id | null;
  is_confirmed: boolean;
  is_refund: boolean;
}

export interface StagingSplit {
  id?: Id;
  staging_row_id?: Id;
  category_id: Id;
  amount: number;
  note: string | null;
}

export interface StartYearCheck {
  count: number;
  start_year: number;
  earliest_year: number;
}

export interface ImportBatchSummary {
  batch_id: string;
  committed_at: string | null;
  committed_account_id: Id | null;
  account_name: string | null;
  bank_name: string | null;
  imported_count: number;
  remaining_count: number;
  is_estimated: boolean;
}


export const readFileText = (path: string) => invoke<string>("read_file_text", { path });
export const parseCsv = (personId: Id, csvContent: string) => invoke<ParseResult>("parse_csv", { personId, csvContent });
export const getStagedRows = (batchId: string) => invoke<StagingRow[]>("get_staged_rows", { batchId });
export const setStagedRows = (batchId: string, patches: StagedRowPatch[]) =>
  invoke<StagingRow[]>("set_staged_rows", { batchId, patches });
export const getStagedSplits = (stagingRowId: Id) => invoke<StagingSplit[]>("get_staged_splits", { stagingRowId });
export const setStagedSplits = (batchId: string, stagingRowId: Id, splits: SplitInput[]) =>
  invoke<StagingSplit[]>("set_staged_splits", { batchId, stagingRowId, splits });
export const listStagedSplitRows = (batchId: string) => invoke<Id[]>("list_staged_split_rows", { batchId });
export const setStagedRowAndSplits = (batchId: string, patch: StagedRowPatch, splits: SplitInput[]) =>
  invoke<{ rows: StagingRow[]; splits: StagingSplit[] }>("set_staged_row_and_splits", { batchId, patch, splits });
export const checkImportStartYear = (batchId: string, personId: Id) =>
  invoke<StartYearCheck | null>("check_import_start_year", { batchId, personId });
export const commitImport = (batchId: string, personId: Id, accountId: Id, skipBeforeStart?: boolean) =>
  invoke<number>("commit_import", { batchId, personId, accountId, skipBeforeStart: skipBeforeStart ?? false });
export const discardImport = (batchId: string) => invoke<null>("discard_import", { batchId });
export const listImportBatches = (personId: Id) => invoke<ImportBatchSummary[]>("list_import_batches", { personId });

// ---- Documents, restore points, the vault and exports ----

export interface Document {
  id: Id;
  person_id: Id;
  transaction_id: Id | null;
  title: string;
  description: string | null;
  original_filename: string;
  mime_type: string;
  size_bytes: number;
  doc_date: string | null;
  /** UTC, "YYYY-MM-DD HH:MM:SS". */
  created_at: string;
}

export interface BackupInfo {
  filename: string;
  path: string;
  size: number;
  /** Local time, "YYYY-MM-DD HH:MM:SS". */
  created_at: string;
}

export interface VaultBackupResult {
  destination: string;
  documents_copied: number;
  documents_skipped: number;
  legacy_folder_untouched: boolean;
}

export const listDocuments = (personId: Id) => invoke<Document[]>("list_documents", { personId });
export const listTransactionDocuments = (personId: Id, transactionId: Id) =>
  invoke<Document[]>("list_transaction_documents", { personId, transactionId });
export const createDocument = (args: CreateDocumentArgs) => invoke<Document>("create_document", { ...args });
export const createDocumentFromPath = (personId: Id, transactionId: Id | null, path: string) =>
  invoke<Document>("create_document_from_path", { personId, transactionId, path });
export const updateDocument = (args: UpdateDocumentArgs) => invoke<Document>("update_document", { ...args });
export const documentTagsMap = (personId: Id) => invoke<TagsById>("document_tags_map", { personId });
export const getDocumentBytes = (personId: Id, id: Id) => invoke<number[]>("get_document_bytes", { personId, id });
export const saveDocumentCopy = (personId: Id, id: Id) => invoke<string | null>("save_document_copy", { personId, id });
export const deleteDocument = (personId: Id, id: Id) => invoke<null>("delete_document", { personId, id });

export const createBackup = (label: string | null) => invoke<BackupInfo>("create_backup", { label });
export const listBackups = () => invoke<BackupInfo[]>("list_backups", {});
export const restoreBackup = (backupPath: string) => invoke<never>("restore_backup", { backupPath });
export const pickFolder = () => invoke<string | null>("pick_folder", {});
export const backupVaultToFolder = (destination: string) =>
  invoke<VaultBackupResult>("backup_vault_to_folder", { destination });
export const restoreVaultFromFolder = (source: string) => invoke<never>("restore_vault_from_folder", { source });
export const exportTransactionsCsvToFile = (personId: Id, year: number | null, month: number | null) =>
  invoke<string | null>("export_transactions_csv_to_file", { personId, year, month });
export const exportTransactionsJsonToFile = (personId: Id, year: number | null, month: number | null) =>
  invoke<string | null>("export_transactions_json_to_file", { personId, year, month });
// An emptied year field sends null, which the backend's argument check refuses.
export const exportBudgetsJsonToFile = (personId: Id, year: number | null, month: number) =>
  invoke<string | null>("export_budgets_json_to_file", { personId, year, month });
export const getDbPath = () => invoke<string>("get_db_path", {});

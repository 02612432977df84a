// What the import tests build their staging batches and their categories from.
import type { Account, Category, StagingRow } from "../../commands";
import { storedCategory } from "../../test/records";

/** A staged row as the backend answers it: an open expense of 10,00 on 1 March 2025 with nothing else read. */
export function stagingRow(id: number, over: Partial<StagingRow> = {}): StagingRow {
  return {
    id,
    batch_id: "b1",
    computed_hash: null,
    validation_error: null,
    counter_account: null,
    mutation_type: null,
    memo: null,
    source_line: null,
    own_account: null,
    duplicate_is_manual: false,
    duplicate_date: null,
    raw_date: null,
    raw_amount: null,
    raw_description: null,
    raw_counterparty: null,
    parsed_date: "2025-03-01",
    parsed_amount: 1000,
    suggested_flow_type: "outflow",
    suggested_category_id: null,
    duplicate_of_id: null,
    is_confirmed: false,
    is_refund: false,
    ...over,
  };
}

/** An active current account of the profile, and the number it was imported from, if any. */
export function account(id: number, name: string, importAccountNumber: string | null = null): Account {
  return { id, person_id: 1, name, bank_name: "ING", account_type: "current", is_active: true, deleted_at: null, import_account_number: importAccountNumber };
}

/** An active personal category of the given flow. */
export function category(id: number, name: string, flow: Category["flow_type_group"] = "outflow"): Category {
  return storedCategory({ id, name, flow_type_group: flow });
}

import { asFlowType, getTransactionSplits, setTransactionSplits, type Category, type Id, type SplitInput, type Transaction, type TransactionSplit } from "../../commands";
import { SplitEditor, type SplitLoad } from "../../components/SplitEditor";
import { centsToInput } from "../../lib/money";
import { usePersonStore } from "../../stores/persons";
import { afterTransactionWrite } from "../../data/transactions";

/** The starting rows for a saved transaction: its stored parts, or its own category and amount with an empty row. */
export function splitRowsOf(tx: Pick<Transaction, "category_id" | "amount">, splits: readonly TransactionSplit[]): SplitLoad {
  if (splits.length > 0) {
    return { rows: splits.map((s) => ({ category_id: s.category_id, amount: centsToInput(s.amount) })), hadSplits: true };
  }
  return {
    rows: [
      { category_id: tx.category_id, amount: centsToInput(tx.amount) },
      { category_id: 0, amount: "" },
    ],
    hadSplits: false,
  };
}

interface TransactionSplitEditorProps {
  tx: Transaction;
  categories: Category[];
  onClose(): void;
}

/** The split dialog bound to a saved transaction. */
export function TransactionSplitEditor({ tx, categories, onClose }: TransactionSplitEditorProps) {
  const write = async (splits: SplitInput[]) => {
    const personId: Id = usePersonStore.getState().activePersonId;
    await afterTransactionWrite(() => setTransactionSplits(personId, tx.id, splits));
  };
  return (
    <SplitEditor
      flowType={asFlowType(tx.flow_type)}
      parentAmount={tx.amount}
      categories={categories}
      load={async () => splitRowsOf(tx, await getTransactionSplits(tx.id))}
      onSave={write}
      onClear={() => write([])}
      onClose={onClose}
    />
  );
}

import { seedAnswer } from "../../test/cache";
import { act, render } from "@testing-library/react";
import { TransactionsScreen } from "./TransactionsScreen";
import { ConfirmProvider } from "../../components/ConfirmProvider";
import { usePersonStore } from "../../stores/persons";
import { useTransactionStore } from "../../stores/transactions";

// What the tests of the transactions screen start from: one profile, March 2025, and the records they save.

export const rent = { id: 2, person_id: 1, name: "Rent", flow_type_group: "outflow", scope: "personal", split_ratio: 1, sort_order: 1, color: null };
export const account = { id: 3, person_id: 1, name: "Joint", bank_name: "ING", account_type: "checking" };

/** A transaction as the backend answers it once stored: 12,50 out of the joint account for the rent. */
export const stored = {
  id: 40,
  person_id: 1,
  account_id: 3,
  destination_account_id: null,
  date: "2025-03-04",
  effective_date: "2025-03-04",
  flow_type: "outflow",
  category_id: 2,
  amount: 1250,
  description: null,
  counterparty: null as string | null,
  is_refund: false,
};

/** Renders the screen on the month list of March 2025 for one profile with the given categories and accounts. */
export function renderTransactionsScreen(categories: unknown[] = [], accounts: unknown[] = []) {
  act(() => {
    seedAnswer("list_persons", {}, [{ id: 1, name: "Me", is_primary: true, planning_start_year: null }]);
    usePersonStore.setState({ activePersonId: 1 });
    seedAnswer("list_categories", { personId: 1 }, categories as never);
    seedAnswer("list_accounts", { personId: 1 }, accounts as never);
    useTransactionStore.setState({ year: 2025, month: 3, yearView: false });
    seedAnswer("list_transactions", { personId: 1, year: 2025, month: 3 }, []);
    seedAnswer("get_monthly_totals", { personId: 1, year: 2025, month: 3 }, { income: 0, expenses: 0, savings: 0, debt_payments: 0 });
  });
  render(
    <ConfirmProvider>
      <TransactionsScreen />
    </ConfirmProvider>,
  );
}

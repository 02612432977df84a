import { useEffect, useState } from "react";
import { useDictionary } from "../../i18n";
import { useAccounts } from "../../data/accounts";
import { usePersonStore } from "../../stores/persons";
import { useNavStore } from "../../stores/nav";
import { AccountsTab } from "./AccountsTab";
import { DebtsTab } from "./DebtsTab";
import { GoalsTab } from "./GoalsTab";
import { NetWorthTab } from "./NetWorthTab";
import { ErrorBar } from "../../components/ErrorBar";

const TABS = [
  ["networth", "netWorth"],
  ["debts", "debts"],
  ["goals", "savingsGoals"],
  ["accounts", "accounts"],
] as const;

type Tab = (typeof TABS)[number][0];

export function FinancesScreen() {
  const dict = useDictionary();
  const t = dict.finances;
  const personId = usePersonStore((s) => s.activePersonId);
  const { accounts } = useAccounts();
  const [tab, setTab] = useState<Tab>("networth");
  // Choosing a tab builds it afresh, so it loads again, even when it was already the chosen one.
  const [built, setBuilt] = useState(0);
  const [error, setError] = useState<string | null>(null);

  const choose = (next: Tab) => {
    setTab(next);
    setBuilt((n) => n + 1);
    setError(null);
  };

  // Another screen may ask for a tab (the overview's first hint asks for the accounts).
  const requested = useNavStore((s) => s.financesTab);
  useEffect(() => {
    if (requested === null) return;
    choose(requested);
    useNavStore.getState().financesTabShown();
  }, [requested]);

  const key = `${tab}-${built}`;
  return (
    <section data-testid="finances" style={{ padding: "22px 32px 64px", maxWidth: 980 }}>
      <h1 className="sr-only">{dict.nav.finances}</h1>
      <nav className="flex gap-6" role="tablist" style={{ borderBottom: "1px solid var(--rule)", marginBottom: 18 }}>
        {TABS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => choose(id)}
            style={{
              fontSize: 14,
              padding: "8px 0",
              marginBottom: -1,
              border: "none",
              background: "transparent",
              borderBottom: `2px solid ${tab === id ? "var(--primary)" : "transparent"}`,
              color: tab === id ? "var(--color-ink)" : "var(--color-ink-mute)",
              fontWeight: tab === id ? 500 : 400,
            }}
          >
            {t[label]}
          </button>
        ))}
      </nav>
      <ErrorBar text={error} closeLabel={dict.finances.closeError} onClose={() => setError(null)} testId="finances-error" />
      {tab === "networth" && <NetWorthTab key={key} personId={personId} accounts={accounts} onError={setError} />}
      {tab === "debts" && <DebtsTab key={key} personId={personId} onError={setError} />}
      {tab === "goals" && <GoalsTab key={key} personId={personId} onError={setError} />}
      {tab === "accounts" && <AccountsTab key={key} personId={personId} accounts={accounts} onError={setError} />}
    </section>
  );
}

import { useState } from "react";
import {
  createAccount,
  deleteAccount,
  linkAccountToProfile,
  setAccountBudgetToggle,
  unlinkAccountFromProfile,
  updateAccount,
  type Account,
  type Id,
  type PersonAccount,
} from "../../commands";
import { useConfirm } from "../../components/ConfirmProvider";
import { fill, useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { afterWrite, staleAfter, useCommands } from "../../lib/query";
import { afterAccountWrite } from "../../data/accounts";
import { usePersons } from "../../data/persons";
import { Card } from "../../components/Card";
import { EditableList, EditForm } from "../../components/EditableList";
import { SecondaryButton } from "../../components/PillButton";
import { Field, inputStyle, SectionLabel, SelectField } from "./parts";
import { duplicateAccount, includedForActive, isShared, unlinkedProfiles } from "./rules";
import { accountLine, useAccountTypeLabel } from "./useAccountTypeLabel";

interface AccountForm {
  id: Id | null;
  name: string;
  bank: string;
  type: string;
}

// Turning an account's budget toggle tells no event: its links and every figure that counts the account are stale.
const TOGGLE_STALE = staleAfter("accounts:changed", "transactions:updated");

const EMPTY: AccountForm = { id: null, name: "", bank: "", type: "current" };

export function AccountsTab({ personId, accounts, onError }: { personId: Id; accounts: Account[]; onError(text: string | null): void }) {
  const dict = useDictionary();
  const t = dict.finances;
  const errorText = useErrorText();
  const confirm = useConfirm();
  const typeLabel = useAccountTypeLabel();
  const { persons } = usePersons();
  const [form, setForm] = useState<AccountForm | null>(null);
  // Each account's links, read once and again whenever the accounts change.
  const linkAnswers = useCommands(
    "get_account_links",
    accounts.map((account) => ({ accountId: account.id })),
  );
  const links = new Map<Id, PersonAccount[]>();
  accounts.forEach((account, i) => {
    const answer = linkAnswers[i];
    if (answer) links.set(account.id, answer);
  });

  const run = async (action: () => Promise<unknown>, tellsAccounts: boolean) => {
    try {
      if (tellsAccounts) await afterAccountWrite(action);
      else await afterWrite(action, TOGGLE_STALE);
    } catch (error) {
      onError(errorText(error));
    }
  };

  const save = async () => {
    if (!form) return;
    const name = form.name.trim() || t.accountPlaceholder;
    const bank = form.bank.trim();
    if (duplicateAccount(accounts, name, bank, form.id)) {
      onError(fill(t.accountDuplicate, "name", name));
      return;
    }
    onError(null);
    try {
      if (form.id !== null) await afterAccountWrite(() => updateAccount(form.id!, name, bank, form.type));
      else await afterAccountWrite(() => createAccount(personId, name, bank, form.type));
      setForm(null);
    } catch (error) {
      onError(errorText(error));
    }
  };

  const remove = async (account: Account) => {
    const yes = await confirm({
      title: dict.common.delete,
      message: t.deleteAccountConfirm,
      confirmLabel: dict.common.delete,
      destructive: true,
      checkboxLabel: t.deleteAccountCheck,
    });
    if (!yes) return;
    try {
      await afterAccountWrite(() => deleteAccount(account.id));
    } catch (error) {
      onError(errorText(error));
    }
  };

  // Unsharing takes the account's rows out of that profile's budget, so it asks first like every destructive action.
  const unlink = async (account: Account, person: { id: Id; name: string }) => {
    const yes = await confirm({
      title: t.unlink,
      message: fill(t.unlinkConfirm, "name", person.name),
      confirmLabel: t.unlink,
      destructive: true,
    });
    if (!yes) return;
    await run(() => unlinkAccountFromProfile(person.id, account.id), true);
  };

  const patch = (part: Partial<AccountForm>) => setForm((f) => (f ? { ...f, ...part } : f));

  return (
    <EditableList
      addLabel={t.addAccount}
      onAdd={() => setForm({ ...EMPTY })}
      empty={accounts.length === 0}
      emptyText={t.noAccountsFirst}
      form={
        form && (
          <EditForm
            testId="account-form"
            title={form.id === null ? t.newAccount : t.editAccount}
            columns={3}
            onSave={() => void save()}
            onCancel={() => setForm(null)}
          >
            <Field label={t.accountName} value={form.name} placeholder={t.accountPlaceholder} onChange={(name) => patch({ name })} />
            <Field label={t.bankName} value={form.bank} placeholder={t.bankNamePlaceholder} onChange={(bank) => patch({ bank })} />
            <SelectField label={t.accountType} value={form.type} onChange={(type) => patch({ type })}>
              <option value="current">{t.accountTypeCurrent}</option>
              <option value="savings">{t.accountTypeSavings}</option>
              <option value="investment">{t.accountTypeInvestment}</option>
            </SelectField>
          </EditForm>
        )
      }
    >
      {accounts.length > 0 && (
        <Card>
          <SectionLabel>{t.yourAccounts}</SectionLabel>
          {accounts.map((account) => {
            const accountLinks = links.get(account.id) ?? [];
            const shared = isShared(accountLinks, personId);
            const included = includedForActive(accountLinks, personId);
            const others = unlinkedProfiles(persons, accountLinks, personId);
            const chips = accountLinks
              .filter((l) => l.person_id !== personId)
              .flatMap((l) => {
                const person = persons.find((p) => p.id === l.person_id);
                return person ? [{ link: l, person }] : [];
              });
            return (
              <div key={account.id} data-testid="account-block" style={{ padding: "12px 0", borderTop: "1px solid var(--rule-soft)" }}>
                <div className="flex flex-wrap items-center gap-3">
                  <span
                    className="flex items-center justify-center"
                    style={{ width: 36, height: 36, borderRadius: 36, background: "var(--color-paper-3)", color: "var(--color-ink-mute)", fontWeight: 500 }}
                  >
                    {account.name.charAt(0).toUpperCase()}
                  </span>
                  <div className="min-w-0 flex-1">
                    <div style={{ fontSize: 14, fontWeight: 500 }}>{account.name}</div>
                    <div style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>{accountLine(account.bank_name, typeLabel(account.account_type))}</div>
                    {account.import_account_number && (
                      <div data-testid="account-import-number" style={{ fontSize: 12, color: "var(--color-ink-mute)" }}>
                        {fill(t.importedFrom, "number", account.import_account_number)}
                      </div>
                    )}
                  </div>
                  {shared && (
                    <button
                      type="button"
                      data-testid="budget-toggle"
                      aria-pressed={included}
                      title={included ? t.inYourBudgetHint : t.notInYourBudgetHint}
                      onClick={() => void run(() => setAccountBudgetToggle(personId, account.id, !included), false)}
                      className="rounded-full px-3 py-0.5"
                      style={
                        included
                          ? { fontSize: 12, border: "1px solid var(--color-sage)", color: "var(--color-sage)", background: "rgba(74,124,89,0.10)" }
                          : { fontSize: 12, border: "1px solid var(--rule)", color: "var(--color-ink-mute)", background: "var(--color-paper-3)" }
                      }
                    >
                      {included ? t.inYourBudget : t.notInYourBudget}
                    </button>
                  )}
                  {others.length > 0 && (
                    <select
                      data-testid="share-select"
                      aria-label={t.share}
                      value=""
                      onChange={(e) => {
                        const id = Number(e.target.value);
                        if (id) void run(() => linkAccountToProfile(id, account.id, true), true);
                      }}
                      style={{ ...inputStyle, width: "auto", fontSize: 12, padding: "3px 6px" }}
                    >
                      <option value="">+ {t.share}</option>
                      {others.map((p) => (
                        <option key={p.id} value={p.id}>
                          {p.name}
                        </option>
                      ))}
                    </select>
                  )}
                  <SecondaryButton onClick={() => setForm({ id: account.id, name: account.name, bank: account.bank_name ?? "", type: account.account_type })}>
                    {dict.common.edit}
                  </SecondaryButton>
                  <SecondaryButton
                    onClick={() => void remove(account)}
                    style={{ borderColor: "var(--color-terracotta)", color: "var(--color-terracotta)" }}
                  >
                    {t.remove}
                  </SecondaryButton>
                </div>
                {shared && (
                  <div className="mt-2 flex flex-wrap items-center gap-2" style={{ fontSize: 12, color: "var(--color-ink-mute)", paddingLeft: 48 }}>
                    <span>{t.sharedWith}:</span>
                    {chips.map(({ link, person }) => (
                      <span
                        key={person.id}
                        data-testid="share-chip"
                        className="inline-flex items-center gap-1.5 rounded-full"
                        style={{ border: "1px solid var(--rule)", padding: "2px 4px 2px 10px", color: "var(--color-ink-2)" }}
                      >
                        {person.name}
                        <button
                          type="button"
                          data-testid="chip-budget"
                          title={t.inBudget}
                          aria-label={`${t.inBudget}: ${person.name}`}
                          aria-pressed={link.include_in_budget}
                          onClick={() => void run(() => setAccountBudgetToggle(person.id, account.id, !link.include_in_budget), false)}
                          className="rounded-full"
                          style={{
                            minWidth: 22,
                            fontSize: 11,
                            border: "none",
                            padding: "0 6px",
                            background: link.include_in_budget ? "rgba(74,124,89,0.16)" : "var(--color-paper-3)",
                            color: link.include_in_budget ? "var(--color-sage)" : "var(--color-ink-mute)",
                          }}
                        >
                          {link.include_in_budget ? "B" : "—"}
                        </button>
                        <button
                          type="button"
                          data-testid="chip-unlink"
                          title={t.unlink}
                          aria-label={`${t.unlink}: ${person.name}`}
                          onClick={() => void unlink(account, person)}
                          style={{ border: "none", background: "transparent", color: "var(--color-terracotta)", padding: "0 4px" }}
                        >
                          ✕
                        </button>
                      </span>
                    ))}
                  </div>
                )}
              </div>
            );
          })}
        </Card>
      )}
    </EditableList>
  );
}

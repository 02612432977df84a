import { useEffect, useRef, useState, type FormEvent } from "react";
import { createAccount, type Account, type Category, type Id, type Tag } from "../../commands";
import { FormActions } from "../../components/FormActions";
import { useDictionary } from "../../i18n";
import { isValidDate } from "../../lib/dates";
import { afterAccountWrite } from "../../data/accounts";
import { categoryWrites } from "../../data/categories";
import { reportFailure } from "../../lib/failures";
import {
  applyTypeRule,
  canSubmit,
  categoriesForType,
  destinationChoices,
  FLOW_TYPES,
  needsDestination,
  type TransactionFormValues,
} from "./form";

interface TransactionFormProps {
  initial: TransactionFormValues;
  submitLabel: string;
  categories: readonly Category[];
  accounts: readonly Account[];
  tags: readonly Tag[];
  personId: Id;
  error: string | null;
  /** Resolves when the save is over (successful or not); while it runs the form cannot be sent again. */
  onSubmit(values: TransactionFormValues): Promise<void>;
  onCancel(): void;
}

const label = { fontSize: 12, color: "var(--color-ink-mute)", display: "block", marginBottom: 4 } as const;
const field = {
  width: "100%",
  fontSize: 14,
  padding: "8px 10px",
  border: "1px solid var(--rule)",
  borderRadius: 8,
  background: "var(--color-paper)",
} as const;

function accountLabel(a: Account): string {
  return a.bank_name ? `${a.name} (${a.bank_name})` : a.name;
}

export function TransactionForm(props: TransactionFormProps) {
  const { categories, accounts, tags, personId } = props;
  const dict = useDictionary();
  const t = dict.transactions;
  const [values, setValues] = useState(props.initial);
  const [saving, setSaving] = useState(false);
  const [newCategory, setNewCategory] = useState<string | null>(null);
  const [newAccount, setNewAccount] = useState<string | null>(null);
  const amountField = useRef<HTMLInputElement>(null);

  const forType = categoriesForType(categories, values.flow_type);
  const forTypeKey = forType.map((c) => c.id).join(",");
  useEffect(() => {
    setValues((v) => applyTypeRule(v, categoriesForType(categories, v.flow_type), categories.length > 0));
    // The rule runs when the type or the list of its categories changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [values.flow_type, forTypeKey]);

  useEffect(() => amountField.current?.focus(), []);

  const set = <K extends keyof TransactionFormValues>(key: K, value: TransactionFormValues[K]) =>
    setValues((v) => ({ ...v, [key]: value }));

  const sendable = canSubmit(values) && !saving;

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    // A save in progress ignores a second click or Enter, so one submit makes one transaction.
    if (!sendable) return;
    setSaving(true);
    try {
      await props.onSubmit(values);
    } finally {
      setSaving(false);
    }
  };

  const createCategory = async () => {
    const name = (newCategory ?? "").trim();
    if (!name) return;
    try {
      const created = await categoryWrites.create({
        name,
        flowTypeGroup: values.flow_type,
        scope: "personal",
        splitRatio: 1,
        sortOrder: null,
        color: null,
      });
      set("category_id", created.id);
      setNewCategory(null);
    } catch (error) {
      // The input stays open with its text, so the user can try again.
      reportFailure(error);
    }
  };

  const createInlineAccount = async () => {
    const name = (newAccount ?? "").trim() || dict.finances.accountPlaceholder.trim();
    try {
      const created = await afterAccountWrite(() => createAccount(personId, name, "", "current"));
      set("account_id", created.id);
      setNewAccount(null);
    } catch (error) {
      // As above: the input keeps its text.
      reportFailure(error);
    }
  };

  const dateInvalid = values.date !== "" && !isValidDate(values.date);
  const destinations = destinationChoices(accounts, values.account_id);

  return (
    <form
      data-testid="transaction-form"
      onSubmit={(e) => void submit(e)}
      className="grid grid-cols-2 gap-x-4 gap-y-3 rounded-xl p-5"
      style={{ border: "1px solid var(--rule)", background: "var(--color-paper)" }}
    >
      <div>
        <label style={label} htmlFor="tx-date">
          {t.date}
        </label>
        <input id="tx-date" type="date" style={field} aria-invalid={dateInvalid} value={values.date} onChange={(e) => set("date", e.target.value)} />
        {!isValidDate(values.date) && <div style={{ fontSize: 12, color: "var(--color-ink-mute)", marginTop: 4 }}>{dict.errors.codes.invalid_date}</div>}
      </div>
      <div>
        <label style={label} htmlFor="tx-amount">
          {`${t.amount} (€)`}
        </label>
        <input
          id="tx-amount"
          ref={amountField}
          className="font-mono"
          style={{ ...field, textAlign: "right" }}
          placeholder="0,00"
          inputMode="decimal"
          value={values.amount}
          onChange={(e) => set("amount", e.target.value)}
        />
      </div>
      <div>
        <label style={label} htmlFor="tx-type">
          {t.type}
        </label>
        <select id="tx-type" style={field} value={values.flow_type} onChange={(e) => set("flow_type", e.target.value as TransactionFormValues["flow_type"])}>
          {FLOW_TYPES.map((type) => (
            <option key={type} value={type}>
              {dict.flowType[type]}
            </option>
          ))}
        </select>
      </div>
      <div>
        <label style={label} htmlFor="tx-category">
          {t.category}
        </label>
        {newCategory === null ? (
          <select
            id="tx-category"
            style={field}
            value={values.category_id}
            onChange={(e) => (Number(e.target.value) === -1 ? setNewCategory("") : set("category_id", Number(e.target.value)))}
          >
            {forType.length === 0 && <option value={0}>—</option>}
            {forType.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
            <option value={-1}>{`+ ${dict.planner.addCategory}...`}</option>
          </select>
        ) : (
          <NewNameField id="tx-category" placeholder={dict.planner.categoryName} value={newCategory} onChange={setNewCategory} onCreate={() => void createCategory()} />
        )}
      </div>
      <div className="col-span-2">
        <label style={label} htmlFor="tx-account">
          {t.account}
        </label>
        {newAccount === null ? (
          <select
            id="tx-account"
            style={{ ...field, color: values.account_id === 0 ? "var(--color-ink-mute)" : "var(--color-ink)" }}
            value={values.account_id}
            onChange={(e) => (Number(e.target.value) === -1 ? setNewAccount("") : set("account_id", Number(e.target.value)))}
          >
            {accounts.length === 0 && <option value={0}>{t.noAccounts}</option>}
            {accounts.length > 1 && <option value={0}>{t.selectAccount}</option>}
            {accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {accountLabel(a)}
              </option>
            ))}
            <option value={-1}>{`+ ${dict.finances.addAccount}...`}</option>
          </select>
        ) : (
          <NewNameField id="tx-account" placeholder={dict.finances.accountPlaceholder} value={newAccount} onChange={setNewAccount} onCreate={() => void createInlineAccount()} />
        )}
      </div>
      {needsDestination(values) && (
        <div className="col-span-2">
          <label style={label} htmlFor="tx-destination">
            {t.destinationAccount}
          </label>
          <select
            id="tx-destination"
            required
            style={{ ...field, color: values.destination_account_id === 0 ? "var(--color-ink-mute)" : "var(--color-ink)" }}
            value={destinations.some((a) => a.id === values.destination_account_id) ? values.destination_account_id : 0}
            onChange={(e) => set("destination_account_id", Number(e.target.value))}
          >
            <option value={0}>{t.selectAccount}</option>
            {destinations.map((a) => (
              <option key={a.id} value={a.id}>
                {accountLabel(a)}
              </option>
            ))}
          </select>
        </div>
      )}
      <div className="col-span-2">
        <label style={label} htmlFor="tx-counterparty">
          {t.counterparty}
        </label>
        <input id="tx-counterparty" style={field} value={values.counterparty} onChange={(e) => set("counterparty", e.target.value)} />
      </div>
      <div className="col-span-2">
        <label style={label} htmlFor="tx-description">
          {t.description}
        </label>
        <input id="tx-description" style={field} placeholder={t.notePlaceholder} value={values.description} onChange={(e) => set("description", e.target.value)} />
      </div>
      {values.flow_type === "outflow" && (
        <label className="col-span-2 flex items-center gap-2" style={{ fontSize: 13, color: "var(--color-ink-2)" }}>
          <input type="checkbox" checked={values.is_refund} onChange={(e) => set("is_refund", e.target.checked)} />
          {t.isRefund}
          <span style={{ color: "var(--color-ink-faint)", fontSize: 12 }}>{t.refundTooltip}</span>
        </label>
      )}
      {tags.length > 0 && (
        <div className="col-span-2">
          <span style={label}>{dict.tags.title}</span>
          <div className="flex flex-wrap gap-1.5">
            {tags.map((tag) => {
              const chosen = values.tag_ids.includes(tag.id);
              const color = tag.color ?? "var(--color-ink-mute)";
              return (
                <button
                  key={tag.id}
                  type="button"
                  aria-pressed={chosen}
                  className="flex items-center gap-1.5 rounded-full px-2.5 py-0.5"
                  style={{
                    fontSize: 12,
                    border: `1px solid ${chosen ? color : "var(--rule)"}`,
                    background: chosen && tag.color ? `${tag.color}18` : "transparent",
                    color: chosen ? "var(--color-ink)" : "var(--color-ink-mute)",
                  }}
                  onClick={() => set("tag_ids", chosen ? values.tag_ids.filter((id) => id !== tag.id) : [...values.tag_ids, tag.id])}
                >
                  <span className="rounded-full" style={{ width: 7, height: 7, background: color }} />
                  {tag.name}
                </button>
              );
            })}
          </div>
        </div>
      )}
      <FormActions className="col-span-2 mt-1" submitLabel={props.submitLabel} sendable={sendable} onCancel={props.onCancel} />
      {props.error && (
        <p role="alert" className="col-span-2" style={{ margin: 0, fontSize: 13, color: "var(--color-terracotta)" }}>
          {props.error}
        </p>
      )}
    </form>
  );
}

/** The name of a category or account made from the form: Enter makes it, Escape or ✕ goes back to the list. */
function NewNameField({ id, placeholder, value, onChange, onCreate }: { id: string; placeholder: string; value: string; onChange(next: string | null): void; onCreate(): void }) {
  const dict = useDictionary();
  return (
    <div className="flex gap-2">
      <input
        id={id}
        autoFocus
        style={field}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            onCreate();
          } else if (e.key === "Escape") {
            e.preventDefault();
            onChange(null);
          }
        }}
      />
      <button type="button" aria-label={dict.common.cancel} onClick={() => onChange(null)} style={{ border: "none", background: "transparent", color: "var(--color-ink-mute)" }}>
        ✕
      </button>
    </div>
  );
}

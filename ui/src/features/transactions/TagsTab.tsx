import { useState, type FormEvent } from "react";
import {
  asFlowType,
  createTag,
  deleteTag,
  updateTag,
  type Id,
  type Tag,
  type TagSummary,
  type Transaction,
} from "../../commands";
import { ColorPicker } from "../../components/ColorPicker";
import { useConfirm } from "../../components/ConfirmProvider";
import { FormActions } from "../../components/FormActions";
import { useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { afterWrite, staleAfter, useCommand } from "../../lib/query";
import { formatMoney } from "../../lib/money";
import { useCategories } from "../../data/categories";
import { usePersonStore } from "../../stores/persons";
import { netSign, shortDayMonthYear, TAG_COLORS, tagLineSign, tagNet } from "./tags";
import { ItemActions } from "./ItemActions";
import { edgeLine } from "../../components/color";
import { usePageTheme } from "../../stores/settings";

const MUTE = "var(--color-ink-mute)";
const label = { fontSize: 12, color: MUTE, display: "block", marginBottom: 4 } as const;

interface TagFormProps {
  name: string;
  color: string;
  submitLabel: string;
  onSubmit(name: string, color: string): Promise<void>;
  onCancel(): void;
}

function TagForm(props: TagFormProps) {
  const dict = useDictionary();
  const t = dict.tags;
  const [name, setName] = useState(props.name);
  const [color, setColor] = useState(props.color);
  const [busy, setBusy] = useState(false);
  const sendable = name.trim() !== "" && !busy;
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!sendable) return;
    setBusy(true);
    try {
      await props.onSubmit(name, color);
    } finally {
      setBusy(false);
    }
  };
  return (
    <form data-testid="tag-form" onSubmit={(e) => void submit(e)} className="flex flex-col gap-3 rounded-xl p-4" style={{ border: "1px solid var(--rule)", background: "var(--color-paper)" }}>
      <div>
        <label style={label} htmlFor="tag-name">
          {t.tagName}
        </label>
        <input
          id="tag-name"
          autoFocus
          placeholder={t.tagNamePlaceholder}
          value={name}
          onChange={(e) => setName(e.target.value)}
          style={{ width: "100%", fontSize: 14, padding: "8px 10px", border: "1px solid var(--rule)", borderRadius: 8, background: "var(--color-paper)" }}
        />
      </div>
      <div>
        <span style={label}>{t.tagColor}</span>
        <ColorPicker value={color} onChange={setColor} presets={TAG_COLORS} />
      </div>
      <FormActions submitLabel={props.submitLabel} sendable={sendable} onCancel={props.onCancel} />
    </form>
  );
}

function Figure({ label: caption, cents, color, sign = "" }: { label: string; cents: number; color?: string; sign?: string }) {
  return (
    <div>
      <div className="uppercase" style={{ fontSize: 10, letterSpacing: "0.08em", color: "var(--color-ink-faint)" }}>
        {caption}
      </div>
      <div className="font-mono" style={{ fontSize: 14, marginTop: 2, color: color ?? "var(--color-ink)" }}>
        {`${sign}${formatMoney(cents)}`}
      </div>
    </div>
  );
}

interface TagSummaryCardProps {
  summary: TagSummary;
  expanded: boolean;
  personId: Id;
  onToggle(): void;
  onEdit(): void;
  onDelete(): void;
}

function TagSummaryCard({ summary, expanded, personId, onToggle, onEdit, onDelete }: TagSummaryCardProps) {
  const theme = usePageTheme();
  const dict = useDictionary();
  const t = dict.tags;
  const { categories } = useCategories();
  // The tag's transactions are read when it is first expanded; a failed read keeps showing the loading text.
  const transactions: Transaction[] | undefined = useCommand("get_tag_transactions", { tagId: summary.tag_id, personId }, { enabled: expanded }).data;
  const net = tagNet(summary);
  const netColor = net >= 0 ? "var(--color-sage)" : "var(--color-terracotta)";
  return (
    <div data-testid="tag-card" className="rounded-xl" style={{ border: "1px solid var(--rule-soft)", background: expanded ? "var(--color-paper-2)" : "transparent" }}>
      <button
        type="button"
        aria-expanded={expanded}
        className="list-row flex w-full items-center gap-3 rounded-xl px-4 py-3 text-left"
        style={{ border: "none", background: "transparent", fontSize: 14 }}
        onClick={onToggle}
      >
        <span className="shrink-0 rounded-full" style={{ width: 12, height: 12, background: summary.tag_color ?? MUTE }} />
        <span className="min-w-0 flex-1 truncate" style={{ fontWeight: 500 }}>
          {summary.tag_name}
        </span>
        <span style={{ fontSize: 12.5, color: MUTE }}>{`${summary.transaction_count} ${t.transactions}`}</span>
        <span className="font-mono" style={{ width: 120, textAlign: "right", color: net >= 0 ? "var(--color-sage)" : "var(--color-ink)" }}>
          {`${netSign(net)}${formatMoney(Math.abs(net))}`}
        </span>
        <span aria-hidden="true" style={{ color: MUTE, fontSize: 10, transform: expanded ? "rotate(90deg)" : "none", transition: "transform 0.15s" }}>
          ▶
        </span>
      </button>
      {expanded && (
        <div className="px-4 pb-4">
          <div className="grid grid-cols-5 gap-3 rounded-lg p-3" style={{ background: "var(--color-paper)" }}>
            <Figure label={t.spent} cents={summary.spent} />
            <Figure label={t.received} cents={summary.received} color="var(--color-sage)" />
            <Figure label={t.net} cents={Math.abs(net)} sign={netSign(net)} color={netColor} />
            <Figure label={t.savings} cents={summary.savings} />
            <Figure label={t.debtPayments} cents={summary.debt_payments} />
          </div>
          <div className="mt-3" data-testid="tag-transactions">
            {transactions === undefined ? (
              <p style={{ fontSize: 13, color: MUTE, margin: 0 }}>{dict.common.loading}</p>
            ) : transactions.length === 0 ? (
              <p style={{ fontSize: 13, color: MUTE, margin: 0 }}>{t.noTransactions}</p>
            ) : (
              <ul style={{ listStyle: "none", margin: 0, padding: 0 }}>
                {transactions.map((tx) => {
                  const category = categories.find((c) => c.id === tx.category_id);
                  const sign = tagLineSign(asFlowType(tx.flow_type), tx.is_refund);
                  return (
                    <li key={tx.id} className="flex items-center gap-3 py-1.5" style={{ fontSize: 13, borderBottom: "1px solid var(--rule-soft)" }}>
                      <span className="font-mono" style={{ width: 72, color: MUTE }}>
                        {shortDayMonthYear(tx.date)}
                      </span>
                      <span className="shrink-0 rounded-full" style={{ width: 8, height: 8, background: category?.color ?? MUTE, boxShadow: edgeLine(category?.color, theme) }} />
                      <span className="min-w-0 flex-1 truncate">{tx.description || category?.name || "—"}</span>
                      <span className="font-mono" style={{ color: sign === "+" ? "var(--color-sage)" : "var(--color-ink)" }}>
                        {`${sign}${formatMoney(tx.amount)}`}
                      </span>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
          <ItemActions onEdit={onEdit} onDelete={onDelete} />
        </div>
      )}
    </div>
  );
}

const NO_TAGS: Tag[] = [];
const NO_SUMMARIES: TagSummary[] = [];
const TAG_STALE = staleAfter("tags:changed");

/** The profile's tags with their totals; creates, renames, recolours and deletes them. */
export function TagsTab() {
  const dict = useDictionary();
  const t = dict.tags;
  const errorText = useErrorText();
  const confirm = useConfirm();
  const personId = usePersonStore((s) => s.activePersonId);
  const [expanded, setExpanded] = useState<Id | null>(null);
  const [creating, setCreating] = useState(false);
  const [editingId, setEditingId] = useState<Id | null>(null);
  const [error, setError] = useState<string | null>(null);

  const tagList = useCommand("list_tags", { personId }, { ownError: true });
  const summaryList = useCommand("list_tag_summaries", { personId }, { ownError: true });
  const tags = tagList.data ?? NO_TAGS;
  const summaries = summaryList.data ?? NO_SUMMARIES;
  const readFailure = tagList.error ?? summaryList.error;
  const shownError = error ?? (readFailure ? errorText(readFailure) : null);

  const attempt = async (action: () => Promise<unknown>, after: () => void) => {
    try {
      await afterWrite(action, TAG_STALE);
    } catch (e) {
      setError(errorText(e));
      return;
    }
    setError(null);
    after();
  };

  const remove = async (tag: Tag) => {
    const yes = await confirm({ message: t.deleteConfirm, confirmLabel: dict.common.delete, destructive: true });
    if (!yes) return;
    await attempt(
      () => deleteTag(tag.id),
      () => setExpanded((current) => (current === tag.id ? null : current)),
    );
  };

  const summaryOf = new Map(summaries.map((s) => [s.tag_id, s]));

  return (
    <div data-testid="tags-tab" className="flex flex-col gap-3">
      {shownError && (
        <div role="alert" className="rounded-lg px-4 py-3" style={{ border: "1px solid var(--color-terracotta)", background: "var(--color-paper-2)", color: "var(--color-terracotta)", fontSize: 13 }}>
          {shownError}
        </div>
      )}
      <div className="flex items-center justify-between">
        <h2 className="font-mono uppercase" style={{ fontSize: 11, letterSpacing: "0.08em", color: MUTE, margin: 0, fontWeight: 500 }}>
          {t.allTags}
        </h2>
        {!creating && editingId === null && (
          <button
            type="button"
            className="rounded-full px-4 py-2"
            style={{ fontSize: 13, fontWeight: 500, border: "none", background: "var(--color-ink)", color: "var(--color-paper)" }}
            onClick={() => setCreating(true)}
          >
            {`+ ${t.createTag}`}
          </button>
        )}
      </div>
      {creating && (
        <TagForm
          name=""
          color={TAG_COLORS[0]}
          submitLabel={dict.common.add}
          onCancel={() => setCreating(false)}
          onSubmit={(name, color) => attempt(() => createTag(name, color || null, personId), () => setCreating(false))}
        />
      )}
      {tags.length === 0 && !creating ? (
        <p style={{ fontSize: 14, color: MUTE, margin: "8px 0" }}>{t.noTags}</p>
      ) : (
        tags.map((tag) => {
          if (tag.id === editingId) {
            return (
              <TagForm
                key={tag.id}
                name={tag.name}
                color={tag.color ?? TAG_COLORS[0]}
                submitLabel={dict.common.save}
                onCancel={() => setEditingId(null)}
                onSubmit={(name, color) => attempt(() => updateTag(tag.id, name, color || null), () => setEditingId(null))}
              />
            );
          }
          const summary = summaryOf.get(tag.id);
          if (!summary) return null;
          return (
            <TagSummaryCard
              key={tag.id}
              summary={summary}
              expanded={expanded === tag.id}
              personId={personId}
              onToggle={() => setExpanded(expanded === tag.id ? null : tag.id)}
              onEdit={() => setEditingId(tag.id)}
              onDelete={() => void remove(tag)}
            />
          );
        })
      )}
    </div>
  );
}

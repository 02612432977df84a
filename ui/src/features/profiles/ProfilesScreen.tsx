import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { copyCategoriesFromProfile, createPerson, deletePerson, listCategories, listPersons, updatePerson, type Person } from "../../commands";
import { useConfirm } from "../../components/ConfirmProvider";
import { fill, useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { useQuery } from "../../lib/query";
import { usePersonStore } from "../../stores/persons";
import { planningStartYearArg, startYearOptions } from "./rules";
import { reportReadFailure } from "../../lib/failures";

interface Row {
  person: Person;
  categories: number;
}

type FailureAt = "add" | "edit" | number;

const pill = "rounded-full px-3 py-1 text-[12.5px]";
const pillStyle = { border: "1px solid var(--rule)", background: "transparent", color: "var(--color-ink-2)" } as const;
const fieldStyle = {
  fontSize: 14,
  padding: "8px 12px",
  border: "1px solid var(--rule)",
  background: "var(--color-paper)",
  borderRadius: 8,
} as const;

const NO_ROWS: Row[] = [];

function Badge({ name, active }: { name: string; active: boolean }) {
  return (
    <span
      aria-hidden="true"
      className="flex shrink-0 items-center justify-center rounded-full font-display italic"
      style={{
        width: 44,
        height: 44,
        fontSize: 22,
        background: active ? "var(--color-ochre)" : "var(--color-paper-3)",
        color: active ? "var(--color-paper)" : "var(--color-ink-mute)",
      }}
    >
      {name.charAt(0).toUpperCase()}
    </span>
  );
}

function Failure({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p role="alert" style={{ fontSize: 12.5, color: "var(--color-terracotta)", margin: "8px 0 0" }}>
      {text}
    </p>
  );
}

export function ProfilesScreen() {
  const dict = useDictionary();
  const confirm = useConfirm();
  const errorText = useErrorText();
  const activeId = usePersonStore((s) => s.activePersonId);
  const requestSwitch = usePersonStore((s) => s.requestSwitch);
  const [adding, setAdding] = useState(false);
  const [editingId, setEditingId] = useState<number | null>(null);
  const [name, setName] = useState("");
  const [copyFrom, setCopyFrom] = useState("");
  const [year, setYear] = useState(0);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<{ at: FailureAt; text: string } | null>(null);
  const nameField = useRef<HTMLInputElement>(null);

  const { data: rows = NO_ROWS, refresh } = useQuery(["list_persons"], async (): Promise<Row[]> => {
    const persons = await listPersons();
    const counts = await Promise.all(persons.map((p) => listCategories(p.id).then((list) => list.length)));
    return persons.map((person, i) => ({ person, categories: counts[i]! }));
  });

  useEffect(() => {
    if (adding || editingId !== null) nameField.current?.focus();
  }, [adding, editingId]);

  const afterChange = async () => {
    await refresh();
    await usePersonStore.getState().load().catch(reportReadFailure);
  };

  const closeForms = () => {
    setAdding(false);
    setEditingId(null);
    setName("");
    setCopyFrom("");
    setYear(0);
    setFailure(null);
  };

  const run = async (at: FailureAt, action: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setFailure(null);
    try {
      await action();
    } catch (error) {
      setFailure({ at, text: errorText(error) });
    } finally {
      setBusy(false);
    }
  };

  const add = () => {
    const trimmed = name.trim();
    if (!trimmed) return;
    void run("add", async () => {
      const created = await createPerson(trimmed);
      if (copyFrom) await copyCategoriesFromProfile(Number(copyFrom), created.id);
      closeForms();
      await afterChange();
    });
  };

  const save = () => {
    const trimmed = name.trim();
    if (!trimmed || editingId === null) return;
    void run("edit", async () => {
      await updatePerson(editingId, trimmed, planningStartYearArg(year));
      closeForms();
      await afterChange();
    });
  };

  const remove = async (person: Person) => {
    if (rows.length <= 1) return;
    const yes = await confirm({
      message: fill(dict.persons.deleteConfirm, "name", person.name),
      confirmLabel: dict.common.delete,
      destructive: true,
    });
    if (!yes) return;
    await run(person.id, async () => {
      await deletePerson(person.id);
      await afterChange();
    });
  };

  const startEdit = (person: Person) => {
    setAdding(false);
    setEditingId(person.id);
    setName(person.name);
    setYear(person.planning_start_year ?? 0);
    setFailure(null);
  };

  const onNameKey = (submit: () => void) => (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      submit();
    } else if (event.key === "Escape") {
      event.preventDefault();
      closeForms();
    }
  };

  const failureAt = (at: FailureAt) => (failure?.at === at ? failure.text : null);
  const currentYear = new Date().getFullYear();

  return (
    <section className="mx-auto" style={{ maxWidth: 640, padding: "24px 56px 64px", boxSizing: "content-box" }}>
      <h1 className="font-display" style={{ fontSize: 40, lineHeight: 1.1, margin: "16px 0 24px" }}>
        {dict.nav.profiles}
      </h1>
      <div className="flex flex-col gap-3">
        {rows.map(({ person, categories }) => {
          const active = person.id === activeId;
          if (person.id === editingId) {
            const editedYear = person.planning_start_year;
            return (
              <div key={person.id} data-testid="profile-edit" className="rounded-xl p-5" style={{ border: "1px solid var(--rule)" }}>
                <h2 style={{ fontSize: 15, fontWeight: 500, margin: "0 0 12px" }}>{dict.persons.editProfile}</h2>
                <input
                  ref={nameField}
                  className="w-full"
                  style={fieldStyle}
                  placeholder={dict.persons.namePlaceholder}
                  aria-label={dict.persons.namePlaceholder}
                  value={name}
                  onChange={(e) => setName(e.target.value)}
                  onKeyDown={onNameKey(save)}
                />
                <label className="mt-3 flex items-center gap-3" style={{ fontSize: 13, color: "var(--color-ink-2)" }}>
                  {dict.persons.planningStartYear}
                  <select style={fieldStyle} value={year} onChange={(e) => setYear(Number(e.target.value))}>
                    {startYearOptions(currentYear, editedYear).map((o) => (
                      <option key={o.value} value={o.value}>
                        {o.isDefault ? dict.persons.planningStartYearNone : o.value}
                      </option>
                    ))}
                  </select>
                </label>
                <div className="mt-4 flex gap-2">
                  <button type="button" className={pill} style={{ ...pillStyle, color: "var(--color-ink)", borderColor: "var(--color-ink)" }} disabled={!name.trim() || busy} onClick={save}>
                    {dict.common.save}
                  </button>
                  <button type="button" className={pill} style={pillStyle} onClick={closeForms}>
                    {dict.common.cancel}
                  </button>
                </div>
                <Failure text={failureAt("edit")} />
              </div>
            );
          }
          return (
            <div
              key={person.id}
              data-testid="profile-card"
              className="rounded-xl px-5 py-4"
              style={{ border: `1px solid ${active ? "var(--color-sage)" : "var(--rule-soft)"}` }}
            >
              <div className="flex items-center gap-4">
                <Badge name={person.name} active={active} />
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-2">
                    <span className="truncate" style={{ fontSize: 15, fontWeight: 500 }}>
                      {person.name}
                    </span>
                    {active && (
                      <span
                        className="rounded-full px-2 py-0.5 uppercase"
                        style={{ fontSize: 10, letterSpacing: "0.08em", color: "var(--color-sage)", border: "1px solid var(--color-sage)" }}
                      >
                        {dict.persons.activeProfile}
                      </span>
                    )}
                  </div>
                  <div style={{ fontSize: 12.5, color: "var(--color-ink-mute)" }}>
                    {fill(dict.persons.categoriesCount, "count", categories)}
                  </div>
                </div>
                <div className="flex shrink-0 flex-wrap justify-end gap-2">
                  {!active && (
                    <button type="button" className={pill} style={pillStyle} onClick={() => void requestSwitch(person.id)}>
                      {dict.persons.switchPerson}
                    </button>
                  )}
                  <button type="button" className={pill} style={pillStyle} onClick={() => startEdit(person)}>
                    {dict.common.edit}
                  </button>
                  {rows.length > 1 && (
                    <button
                      type="button"
                      className={pill}
                      style={{ ...pillStyle, color: "var(--color-terracotta)" }}
                      disabled={busy}
                      onClick={() => void remove(person)}
                    >
                      {dict.common.delete}
                    </button>
                  )}
                </div>
              </div>
              <Failure text={failureAt(person.id)} />
            </div>
          );
        })}
        {adding ? (
          <div data-testid="profile-add" className="rounded-xl p-5" style={{ border: "1px solid var(--rule)" }}>
            <h2 style={{ fontSize: 15, fontWeight: 500, margin: "0 0 12px" }}>{dict.persons.addPerson}</h2>
            <input
              ref={nameField}
              className="w-full"
              style={fieldStyle}
              placeholder={dict.persons.namePlaceholder}
              aria-label={dict.persons.namePlaceholder}
              value={name}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={onNameKey(add)}
            />
            {rows.length > 0 && (
              <select
                className="mt-3 w-full"
                style={fieldStyle}
                aria-label={dict.persons.copyCategories}
                value={copyFrom}
                onChange={(e) => setCopyFrom(e.target.value)}
              >
                <option value="">{dict.persons.emptyProfile}</option>
                {rows.map(({ person }) => (
                  <option key={person.id} value={person.id}>
                    {`${dict.persons.copyCategories}: ${person.name}`}
                  </option>
                ))}
              </select>
            )}
            <div className="mt-4 flex gap-2">
              <button type="button" className={pill} style={{ ...pillStyle, color: "var(--color-ink)", borderColor: "var(--color-ink)" }} disabled={!name.trim() || busy} onClick={add}>
                {dict.persons.addPerson}
              </button>
              <button type="button" className={pill} style={pillStyle} onClick={closeForms}>
                {dict.common.cancel}
              </button>
            </div>
            <Failure text={failureAt("add")} />
          </div>
        ) : (
          <button
            type="button"
            className="w-full rounded-xl py-3"
            style={{ border: "1px dashed var(--rule)", background: "transparent", color: "var(--color-ink-2)", fontSize: 13.5 }}
            onClick={() => {
              closeForms();
              setAdding(true);
            }}
          >
            {`+ ${dict.persons.addPerson}`}
          </button>
        )}
      </div>
    </section>
  );
}

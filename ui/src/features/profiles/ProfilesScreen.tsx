import { useEffect, useRef, useState } from "react";
import { copyCategoriesFromProfile, createPerson, deletePerson, updatePerson, type Person } from "../../commands";
import { useConfirm } from "../../components/ConfirmProvider";
import { fill, useDictionary } from "../../i18n";
import { useErrorText } from "../../lib/errors";
import { afterProfileDelete, afterProfileWrite, usePersons } from "../../data/persons";
import { useCommands } from "../../lib/query";
import { usePersonStore } from "../../stores/persons";
import { fieldStyle, ProfileCard, ProfileForm } from "./ProfileCards";
import { planningStartYearArg, startYearOptions } from "./rules";

interface Row {
  person: Person;
  categories: number;
}

type FailureAt = "add" | "edit" | number;

const NO_ROWS: Row[] = [];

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

  // Each profile's categories come from the cache the other screens read them from.
  const { persons } = usePersons();
  const categoryLists = useCommands(
    "list_categories",
    persons.map((p) => ({ personId: p.id })),
  );
  const rows: Row[] = categoryLists.every((list) => list !== undefined)
    ? persons.map((person, i) => ({ person, categories: categoryLists[i]!.length }))
    : NO_ROWS;

  useEffect(() => {
    if (adding || editingId !== null) nameField.current?.focus();
  }, [adding, editingId]);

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
      await afterProfileWrite(async () => {
        const created = await createPerson(trimmed);
        if (copyFrom) await copyCategoriesFromProfile(Number(copyFrom), created.id);
      });
      closeForms();
    });
  };

  const save = () => {
    const trimmed = name.trim();
    if (!trimmed || editingId === null) return;
    void run("edit", async () => {
      await afterProfileWrite(() => updatePerson(editingId, trimmed, planningStartYearArg(year)));
      closeForms();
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
      await afterProfileDelete(() => deletePerson(person.id));
    });
  };

  const startEdit = (person: Person) => {
    setAdding(false);
    setEditingId(person.id);
    setName(person.name);
    setYear(person.planning_start_year ?? 0);
    setFailure(null);
  };

  const failureAt = (at: FailureAt) => (failure?.at === at ? failure.text : null);
  const currentYear = new Date().getFullYear();
  const formProps = { nameField, name, onName: setName, busy, onCancel: closeForms };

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
              <ProfileForm
                key={person.id}
                mode="edit"
                {...formProps}
                onSubmit={save}
                failure={failureAt("edit")}
              >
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
              </ProfileForm>
            );
          }
          return (
            <ProfileCard
              key={person.id}
              person={person}
              categories={categories}
              active={active}
              deletable={rows.length > 1}
              busy={busy}
              onSwitch={() => void requestSwitch(person.id)}
              onEdit={() => startEdit(person)}
              onDelete={() => void remove(person)}
              failure={failureAt(person.id)}
            />
          );
        })}
        {adding ? (
          <ProfileForm
            mode="add"
            {...formProps}
            onSubmit={add}
            failure={failureAt("add")}
          >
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
          </ProfileForm>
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

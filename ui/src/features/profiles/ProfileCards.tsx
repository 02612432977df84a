import type { ReactNode, RefObject } from "react";
import type { Person } from "../../commands";
import { fill, useDictionary } from "../../i18n";

const pill = "rounded-full px-3 py-1 text-[12.5px]";
const pillStyle = { border: "1px solid var(--rule)", background: "transparent", color: "var(--color-ink-2)" } as const;
export const fieldStyle = {
  fontSize: 14,
  padding: "8px 12px",
  border: "1px solid var(--rule)",
  background: "var(--color-paper)",
  borderRadius: 8,
} as const;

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

interface ProfileFormProps {
  /** A new profile or an edited one: it names the form's title and its submit button. */
  mode: "add" | "edit";
  nameField: RefObject<HTMLInputElement | null>;
  name: string;
  onName(name: string): void;
  busy: boolean;
  onSubmit(): void;
  onCancel(): void;
  failure: string | null;
  /** The choices below the name. */
  children: ReactNode;
}

/** The form of a new or an edited profile: its name, the choices that follow it, submit and cancel. Enter in the
 *  name submits, Escape cancels. */
export function ProfileForm(props: ProfileFormProps) {
  const { mode, nameField, name, onName, busy, onSubmit, onCancel, failure, children } = props;
  const dict = useDictionary();
  const title = mode === "add" ? dict.persons.addPerson : dict.persons.editProfile;
  const submitLabel = mode === "add" ? dict.persons.addPerson : dict.common.save;
  return (
    <div data-testid={`profile-${mode}`} className="rounded-xl p-5" style={{ border: "1px solid var(--rule)" }}>
      <h2 style={{ fontSize: 15, fontWeight: 500, margin: "0 0 12px" }}>{title}</h2>
      <input
        ref={nameField}
        className="w-full"
        style={fieldStyle}
        placeholder={dict.persons.namePlaceholder}
        aria-label={dict.persons.namePlaceholder}
        value={name}
        onChange={(e) => onName(e.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter" && event.key !== "Escape") return;
          event.preventDefault();
          if (event.key === "Enter") onSubmit();
          else onCancel();
        }}
      />
      {children}
      <div className="mt-4 flex gap-2">
        <button
          type="button"
          className={pill}
          style={{ ...pillStyle, color: "var(--color-ink)", borderColor: "var(--color-ink)" }}
          disabled={!name.trim() || busy}
          onClick={onSubmit}
        >
          {submitLabel}
        </button>
        <button type="button" className={pill} style={pillStyle} onClick={onCancel}>
          {dict.common.cancel}
        </button>
      </div>
      <Failure text={failure} />
    </div>
  );
}

interface ProfileCardProps {
  person: Person;
  categories: number;
  active: boolean;
  /** Whether the profile may be deleted: the last one may not. */
  deletable: boolean;
  busy: boolean;
  onSwitch(): void;
  onEdit(): void;
  onDelete(): void;
  failure: string | null;
}

/** One profile with its number of categories, and switching to it, editing and deleting it. */
export function ProfileCard({ person, categories, active, deletable, busy, onSwitch, onEdit, onDelete, failure }: ProfileCardProps) {
  const dict = useDictionary();
  return (
    <div data-testid="profile-card" className="rounded-xl px-5 py-4" style={{ border: `1px solid ${active ? "var(--color-sage)" : "var(--rule-soft)"}` }}>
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
          <div style={{ fontSize: 12.5, color: "var(--color-ink-mute)" }}>{fill(dict.persons.categoriesCount, "count", categories)}</div>
        </div>
        <div className="flex shrink-0 flex-wrap justify-end gap-2">
          {!active && (
            <button type="button" className={pill} style={pillStyle} onClick={onSwitch}>
              {dict.persons.switchPerson}
            </button>
          )}
          <button type="button" className={pill} style={pillStyle} onClick={onEdit}>
            {dict.common.edit}
          </button>
          {deletable && (
            <button type="button" className={pill} style={{ ...pillStyle, color: "var(--color-terracotta)" }} disabled={busy} onClick={onDelete}>
              {dict.common.delete}
            </button>
          )}
        </div>
      </div>
      <Failure text={failure} />
    </div>
  );
}

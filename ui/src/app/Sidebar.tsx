import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import type { Person } from "../commands";
import { DotsIcon, PeopleIcon, SettingsIcon } from "../components/Icon";
import { useDictionary } from "../i18n";
import { useNavStore, type ViewId } from "../stores/nav";
import { settleProfiles, usePersons } from "../data/persons";
import { usePersonStore } from "../stores/persons";
import { NAV_ITEMS, VIEW_LABEL_KEYS } from "./views";
import { reportReadFailure } from "../lib/failures";

function Avatar({ name, size, active }: { name: string | undefined; size: number; active: boolean }) {
  return (
    <span
      aria-hidden="true"
      className="flex shrink-0 items-center justify-center rounded-full font-display italic"
      style={{
        width: size,
        height: size,
        fontSize: size * 0.55,
        background: active ? "var(--color-ochre)" : "var(--color-paper-3)",
        color: active ? "var(--color-paper)" : "var(--color-ink-mute)",
      }}
    >
      {name ? name.charAt(0).toUpperCase() : "?"}
    </span>
  );
}

/**
 * The profile menu, a menu as the desktop's are: it opens with the focus on its first item, the arrow keys (and
 * Home and End) move between its items, Escape closes it with the focus back on its button, and Tab closes it.
 */
function ProfileMenu({
  persons,
  activeId,
  onDone,
  onLeave,
}: {
  persons: Person[];
  activeId: number;
  /** An item was chosen, or Escape pressed: the menu closes and its button has the focus again. */
  onDone(): void;
  /** Tab: the menu closes and the focus goes on from where it was. */
  onLeave(): void;
}) {
  const dict = useDictionary();
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const items = menu.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]');
    const checked = menu.current?.querySelector<HTMLElement>('[aria-checked="true"]');
    (checked ?? items?.[0])?.focus();
  }, []);
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const items = Array.from(menu.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]') ?? []);
    const at = items.indexOf(document.activeElement as HTMLElement);
    const go = (i: number) => items[(i + items.length) % items.length]?.focus();
    if (e.key === "ArrowDown") go(at + 1);
    else if (e.key === "ArrowUp") go(at < 0 ? items.length - 1 : at - 1);
    else if (e.key === "Home") go(0);
    else if (e.key === "End") go(items.length - 1);
    else if (e.key === "Escape") onDone();
    else if (e.key === "Tab") {
      onLeave();
      return;
    } else return;
    e.preventDefault();
  };
  const setActiveView = useNavStore((s) => s.setActiveView);
  const requestSwitch = usePersonStore((s) => s.requestSwitch);
  const open = (view: ViewId) => {
    setActiveView(view);
    onDone();
  };
  return (
    <div
      ref={menu}
      role="menu"
      aria-label={dict.persons.profile}
      onKeyDown={onKey}
      className="absolute right-0 bottom-full left-0 mb-2 overflow-hidden rounded-lg py-1"
      style={{
        background: "var(--color-paper)",
        border: "1px solid var(--rule)",
        boxShadow: "0 4px 12px rgba(0,0,0,0.1)",
        zIndex: 50,
      }}
    >
      {persons.length > 1 && (
        <>
          <div
            className="uppercase"
            style={{ fontSize: 10, letterSpacing: "0.12em", color: "var(--color-ink-faint)", padding: "8px 12px 4px" }}
          >
            {dict.persons.switchPerson}
          </div>
          {persons.map((person) => {
            const active = person.id === activeId;
            return (
              <button
                key={person.id}
                type="button"
                role="menuitemradio"
                tabIndex={-1}
                aria-checked={active}
                className="flex w-full items-center gap-2.5 text-left"
                style={{
                  ...rowStyle,
                  background: active ? "var(--rule-soft)" : "transparent",
                  color: active ? "var(--color-ink)" : "var(--color-ink-2)",
                  fontWeight: active ? 500 : 400,
                  border: "none",
                }}
                onClick={() => {
                  onDone();
                  void requestSwitch(person.id);
                }}
              >
                <Avatar name={person.name} size={24} active={active} />
                <span className="truncate">{person.name}</span>
              </button>
            );
          })}
          <div style={{ height: 1, background: "var(--rule-soft)", margin: "4px 0" }} />
        </>
      )}
      <ScreenItem icon={<PeopleIcon size={16} />} label={dict.persons.manageProfiles} onClick={() => open("profiles")} />
      <ScreenItem icon={<SettingsIcon size={16} />} label={dict.settings.title} onClick={() => open("settings")} />
    </div>
  );
}

const rowStyle = { fontSize: 13, padding: "8px 12px" } as const;

/** An entry of the profile menu that opens a screen. */
function ScreenItem({ icon, label, onClick }: { icon: ReactNode; label: string; onClick(): void }) {
  return (
    <button
      type="button"
      role="menuitem"
      tabIndex={-1}
      className="flex w-full items-center gap-2.5 text-left hover:bg-[var(--rule-soft)]"
      style={{ ...rowStyle, color: "var(--color-ink-2)", border: "none", background: "transparent" }}
      onClick={onClick}
    >
      <span className="inline-flex w-4 justify-center" style={{ color: "var(--color-ink-mute)" }}>
        {icon}
      </span>
      {label}
    </button>
  );
}

export function Sidebar() {
  const dict = useDictionary();
  const activeView = useNavStore((s) => s.activeView);
  const setActiveView = useNavStore((s) => s.setActiveView);
  const { persons } = usePersons();
  const activeId = usePersonStore((s) => s.activePersonId);
  const [menuOpen, setMenuOpen] = useState(false);
  const profileArea = useRef<HTMLDivElement>(null);
  const menuButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    void settleProfiles().catch(reportReadFailure);
  }, []);

  useEffect(() => {
    if (!menuOpen) return;
    const onPress = (event: MouseEvent) => {
      if (profileArea.current && !profileArea.current.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [menuOpen]);

  const shown = persons.find((p) => p.id === activeId) ?? persons[0];

  return (
    <aside
      className="sticky top-0 flex h-screen shrink-0 flex-col"
      style={{
        width: 248,
        borderRight: "1px solid var(--rule)",
        background: "var(--color-paper-2)",
        padding: "28px 18px 22px",
      }}
    >
      <div className="flex items-center gap-2.5 px-2.5">
        <svg width="8" height="28" viewBox="0 0 14 50" aria-hidden="true">
          <rect width="14" height="50" rx="1.2" fill="var(--color-sage, #4f6849)" />
        </svg>
        <span className="font-display italic tracking-tight" style={{ fontSize: 21, color: "var(--color-ink)" }}>
          Tarnovelle
        </span>
      </div>

      <nav className="mt-8 flex flex-col gap-0.5">
        {NAV_ITEMS.map(([id, NavIcon]) => {
          const active = id === activeView;
          return (
            <button
              key={id}
              type="button"
              aria-current={active ? "page" : undefined}
              className="relative flex items-center gap-3 rounded-md text-left"
              style={{
                fontSize: 13.5,
                padding: "8px 10px",
                border: "none",
                background: active ? "var(--rule-soft)" : "transparent",
                color: active ? "var(--color-ink)" : "var(--color-ink-2)",
                fontWeight: active ? 500 : 400,
              }}
              onClick={() => setActiveView(id)}
            >
              {active && (
                <span
                  aria-hidden="true"
                  style={{ position: "absolute", left: -18, width: 2, height: 16, background: "var(--primary)" }}
                />
              )}
              <span style={{ color: active ? "var(--color-ink)" : "var(--color-ink-mute)", display: "inline-flex" }}>
                <NavIcon size={16} />
              </span>
              {dict.nav[VIEW_LABEL_KEYS[id]]}
            </button>
          );
        })}
      </nav>

      <div className="flex-1" />

      <div ref={profileArea} className="relative pt-3" style={{ borderTop: "1px solid var(--rule-soft)" }}>
        {menuOpen && (
          <ProfileMenu
            persons={persons}
            activeId={activeId}
            onDone={() => {
              setMenuOpen(false);
              menuButton.current?.focus();
            }}
            onLeave={() => setMenuOpen(false)}
          />
        )}
        <button
          ref={menuButton}
          type="button"
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          data-testid="profile-button"
          className="flex w-full items-center gap-2.5 rounded-md px-1.5 py-1.5 text-left hover:bg-[var(--rule-soft)]"
          style={{ border: "none", background: "transparent" }}
          onClick={() => setMenuOpen(!menuOpen)}
        >
          <Avatar name={shown?.name} size={30} active />
          <span className="flex min-w-0 flex-1 flex-col">
            <span data-testid="profile-name" className="truncate" style={{ fontSize: 13, color: "var(--color-ink)" }}>
              {shown ? shown.name : dict.common.loading}
            </span>
            <span style={{ fontSize: 11, color: "var(--color-ink-faint)" }}>{dict.persons.profile}</span>
          </span>
          <span style={{ color: "var(--color-ink-mute)", display: "inline-flex" }}>
            <DotsIcon size={16} />
          </span>
        </button>
      </div>
    </aside>
  );
}

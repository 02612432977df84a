import { create } from "zustand";
import type { Id, Person } from "../commands";
import { runWrite } from "../lib/failures";
import { useSettingsStore } from "./settings";

// The profile in use. The profiles themselves live in the page's one cache (data/persons.ts).
interface PersonState {
  activePersonId: Id;
  setActivePersonId(id: Id): void;
  /** Switches after every guard agreed; resolves whether it switched. */
  requestSwitch(id: Id): Promise<boolean>;
}

type SwitchGuard = () => Promise<boolean>;
const switchGuards = new Set<SwitchGuard>();

/** Lets a screen ask before the profile changes (work under way for the current one); returns the removal. */
export function guardProfileSwitch(guard: SwitchGuard): () => void {
  switchGuards.add(guard);
  return () => {
    switchGuards.delete(guard);
  };
}

/** The stored choice when such a profile exists, else the primary (first) profile, else 1. */
export function chooseActivePerson(persons: Person[], stored: string | undefined): Id {
  const wanted = Number(stored);
  const preferred = Number.isFinite(wanted) && wanted !== 0 ? wanted : 1;
  if (persons.some((p) => p.id === preferred)) return preferred;
  return persons[0]?.id ?? 1;
}

export const usePersonStore = create<PersonState>((set, get) => ({
  activePersonId: 1,
  async requestSwitch(id) {
    if (id === get().activePersonId) return true;
    for (const guard of [...switchGuards]) if (!(await guard())) return false;
    get().setActivePersonId(id);
    return true;
  },
  setActivePersonId(id) {
    set({ activePersonId: id });
    // The switch has happened; a failed write means the next start opens on another profile, which is said.
    void runWrite(() => useSettingsStore.getState().set("last_active_person_id", String(id)));
  },
}));

export const activePersonId = (): Id => usePersonStore.getState().activePersonId;

import { create } from "zustand";
import { getSettings, listPersons, updateSetting, type Id, type Person } from "../commands";
import { createLatest } from "../lib/latest";
import { runWrite } from "../lib/failures";

type LoadStatus = "idle" | "loading" | "loaded" | "error";

interface PersonState {
  persons: Person[];
  activePersonId: Id;
  loadStatus: LoadStatus;
  setActivePersonId(id: Id): void;
  load(): Promise<void>;
}

const latest = createLatest();

/** The stored choice when such a profile exists, else the primary (first) profile, else 1. */
export function chooseActivePerson(persons: Person[], stored: string | undefined): Id {
  const wanted = Number(stored);
  const preferred = Number.isFinite(wanted) && wanted !== 0 ? wanted : 1;
  if (persons.some((p) => p.id === preferred)) return preferred;
  return persons[0]?.id ?? 1;
}

export const usePersonStore = create<PersonState>((set) => ({
  persons: [],
  activePersonId: 1,
  loadStatus: "idle",
  setActivePersonId(id) {
    set({ activePersonId: id });
    // The switch has happened; a failed write means the next start opens on another profile, which is said.
    void runWrite(() => updateSetting("last_active_person_id", String(id)));
  },
  async load() {
    const ticket = latest.next();
    set({ loadStatus: "loading" });
    try {
      const [persons, settings] = await Promise.all([listPersons(), getSettings()]);
      if (!latest.isCurrent(ticket)) return;
      const activePersonId = chooseActivePerson(persons, settings.values.last_active_person_id);
      set({ persons, activePersonId, loadStatus: "loaded" });
    } catch (error) {
      if (latest.isCurrent(ticket)) set({ loadStatus: "error" });
      throw error;
    }
  },
}));

export const activePersonId = (): Id => usePersonStore.getState().activePersonId;

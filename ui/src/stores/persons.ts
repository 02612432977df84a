import { create } from "zustand";
import { getSettings, listPersons, updateSetting, type Id, type Person } from "../commands";
import { runWrite } from "../lib/failures";

type LoadStatus = "idle" | "loading" | "loaded" | "error";

interface PersonState {
  persons: Person[];
  activePersonId: Id;
  loadStatus: LoadStatus;
  setActivePersonId(id: Id): void;
  /** Switches after every guard agreed; resolves whether it switched. */
  requestSwitch(id: Id): Promise<boolean>;
  load(): Promise<void>;
}

// Only the newest load applies its profiles, its choice of the active one and its status.
let newestLoad = 0;

async function loadPersons(): Promise<void> {
  const load = ++newestLoad;
  let answers: Awaited<ReturnType<typeof getSettings>> extends infer S ? [Person[], S] : never;
  try {
    answers = await Promise.all([listPersons(), getSettings()]);
  } catch (error) {
    if (load === newestLoad) usePersonStore.setState({ loadStatus: "error" });
    throw error;
  }
  if (load !== newestLoad) return;
  const [persons, settings] = answers;
  const activePersonId = chooseActivePerson(persons, settings.values.last_active_person_id);
  usePersonStore.setState({ persons, activePersonId, loadStatus: "loaded" });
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
  persons: [],
  activePersonId: 1,
  loadStatus: "idle",
  async requestSwitch(id) {
    if (id === get().activePersonId) return true;
    for (const guard of [...switchGuards]) if (!(await guard())) return false;
    get().setActivePersonId(id);
    return true;
  },
  setActivePersonId(id) {
    set({ activePersonId: id });
    // The switch has happened; a failed write means the next start opens on another profile, which is said.
    void runWrite(() => updateSetting("last_active_person_id", String(id)));
  },
  load() {
    set({ loadStatus: "loading" });
    return loadPersons();
  },
}));

export const activePersonId = (): Id => usePersonStore.getState().activePersonId;

// Settings and profiles.
import { invoke } from "../shell";
import type { Id, Person, SettingsValues } from "./types";

export const getSettings = () => invoke<SettingsValues>("get_settings", {});
export const updateSetting = (key: string, value: string) => invoke<null>("update_setting", { key, value });

export const listPersons = () => invoke<Person[]>("list_persons", {});
export const createPerson = (name: string) => invoke<Person>("create_person", { name });
/** Without a start year the backend keeps the stored one, so the key is always sent, as null when absent. */
export const updatePerson = (id: Id, name: string, planningStartYear?: number | null) =>
  invoke<Person>("update_person", { id, name, planningStartYear: planningStartYear ?? null });
export const extendPlanningStartYear = (id: Id, year: number) =>
  invoke<Person>("extend_planning_start_year", { id, year });
export const deletePerson = (id: Id) => invoke<null>("delete_person", { id });

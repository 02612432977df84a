// Settings and profiles.
import { call } from "./call";
import type { Id } from "./types";

export const getSettings = () => call("get_settings", {});
export const updateSetting = (key: string, value: string) => call("update_setting", { key, value });

export const listPersons = () => call("list_persons", {});
export const createPerson = (name: string) => call("create_person", { name });
/** Without a start year the backend keeps the stored one, so the key is always sent, as null when absent. */
export const updatePerson = (id: Id, name: string, planningStartYear?: number | null) =>
  call("update_person", { id, name, planningStartYear: planningStartYear ?? null });
export const extendPlanningStartYear = (id: Id, year: number) =>
  call("extend_planning_start_year", { id, year });
export const deletePerson = (id: Id) => call("delete_person", { id });

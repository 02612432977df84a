import { create } from "zustand";
import { getSettings, updateSetting } from "../commands";

interface SettingsState {
  values: Record<string, string>;
  loaded: boolean;
  load(): Promise<void>;
  set(key: string, value: string): Promise<void>;
}

export const useSettingsStore = create<SettingsState>((set) => ({
  values: {},
  loaded: false,
  async load() {
    const result = await getSettings();
    set({ values: result.values, loaded: true });
  },
  async set(key, value) {
    await updateSetting(key, value);
    set((s) => ({ values: { ...s.values, [key]: value } }));
  },
}));

import { create } from "zustand";
import { getSettings, updateSetting } from "../commands";
import { setLanguageSource } from "../i18n";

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

// The page's texts follow the language setting kept here.
setLanguageSource({
  current: () => useSettingsStore.getState().values.language ?? "en",
  subscribe: (listener) => useSettingsStore.subscribe(listener),
});

/** The theme the page is drawn in, as stored. */
export function usePageTheme(): "light" | "dark" {
  return useSettingsStore((s) => (s.values.theme === "dark" ? "dark" : "light"));
}

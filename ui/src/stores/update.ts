import { create } from "zustand";

interface UpdateState {
  checkOnStartup(): void;
}

// The update check arrives with the settings screen; until then the start-up call does nothing.
export const useUpdateStore = create<UpdateState>(() => ({
  checkOnStartup() {},
}));

import { create } from "zustand";

export type UpdateStatus = "idle" | "checking" | "available" | "uptodate" | "downloading" | "installing" | "error";

interface UpdateState {
  status: UpdateStatus;
  checkOnStartup(): void;
  checkManually(): void;
}

// The update check arrives with the native update service; until then both checks do nothing.
export const useUpdateStore = create<UpdateState>(() => ({
  status: "idle",
  checkOnStartup() {},
  checkManually() {},
}));

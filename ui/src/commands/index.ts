// The command layer: one typed function per backend command the page uses. Each builds the argument object
// with its exact keys and concrete defaults (never an undefined key) and returns the shell's promise unchanged.
export * from "./types";
export * from "./people";
export * from "./ledger";
export * from "./planning";
export * from "./files";

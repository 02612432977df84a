// Records as the backend writes them (snake_case keys, cents as integers, dates as "YYYY-MM-DD"), and the argument
// records it reads: all generated from the backend's command table (generated.ts). What is left here are the
// page's own names for plain values and the argument objects of the four functions that take one object.
import type { CommandArgs } from "./generated";

export type * from "./generated";

export type Id = number;
export type Cents = number;
export type IsoDate = string;
export type FlowType = "inflow" | "outflow" | "savings_transfer" | "debt_payment" | "internal_transfer";
export type OpenRecord = Record<string, unknown>;

/** The backend stores only these flow types, but its records carry the field as plain text. */
export const asFlowType = (text: string): FlowType => text as FlowType;

export type CreateDocumentArgs = CommandArgs<"create_document">;
export type UpdateDocumentArgs = CommandArgs<"update_document">;

/** `autoLink` and `recurringItemId` may be left out: the layer sends false and null for them. */
export type CreateCommitmentArgs = Omit<CommandArgs<"create_commitment">, "autoLink" | "recurringItemId"> & {
  autoLink?: boolean | null;
  recurringItemId?: Id | null;
};

/** `autoLink` may be left out: the layer sends false for it. */
export type UpdateCommitmentArgs = Omit<CommandArgs<"update_commitment">, "autoLink"> & {
  autoLink?: boolean | null;
};

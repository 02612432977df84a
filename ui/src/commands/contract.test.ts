// The command functions take their keys and types from the backend's command table (generated.ts): a key the
// backend does not read, a misspelt key or a value of the wrong type fails the type check (each
// `@ts-expect-error` below must keep finding its error), and answers arrive typed.
import { describe, expect, expectTypeOf, it, vi } from "vitest";

const sent: { cmd: string; args: unknown }[] = [];
vi.mock("../shell", () => ({
  invoke: (cmd: string, args: unknown) => {
    sent.push({ cmd, args });
    return Promise.resolve(null);
  },
}));

import type { CatchupBlockedReason, DocumentWithTags, StartYearCheck, Tag } from ".";

const { call } = await import("./call");
const c = await import(".");

describe("the command types", () => {
  it("refuse keys the backend never reads and values of the wrong type", async () => {
    sent.length = 0;
    await c.createTransaction({
      person_id: 1,
      account_id: 2,
      destination_account_id: null,
      date: "2025-03-01",
      // @ts-expect-error the backend works the effective date out itself
      effective_date: "2025-03-01",
      flow_type: "outflow",
      category_id: 3,
      amount: 1250,
      description: null,
      counterparty: null,
      is_refund: false,
      allow_before_start: false,
    });
    await c.updateTransaction({
      id: 9,
      // @ts-expect-error an update finds its transaction by id and carries no profile
      person_id: 1,
      account_id: 2,
      date: "2025-03-01",
      flow_type: "outflow",
      category_id: 3,
      amount: 1250,
      description: null,
      destination_account_id: null,
      counterparty: null,
      is_refund: false,
      allow_before_start: false,
    });
    // @ts-expect-error a misspelt key
    await call("list_budgets", { personId: 1, year: 2025, mont: 3 });
    // @ts-expect-error a year is a number
    await call("list_budgets", { personId: 1, year: "2025", month: 3 });
    // The arguments still travel exactly as given: the types check, they do not reshape.
    expect(sent.map((s) => s.cmd)).toEqual(["create_transaction", "update_transaction", "list_budgets", "list_budgets"]);
    expect(sent[2]!.args).toEqual({ personId: 1, year: 2025, mont: 3 });
  });

  it("type the answers by the backend's records", () => {
    expectTypeOf(c.listDebts).returns.resolves.items.toHaveProperty("current_balance").toEqualTypeOf<number>();
    expectTypeOf(c.checkImportStartYear).returns.resolves.toEqualTypeOf<StartYearCheck | null>();
    expectTypeOf(c.batchTransactionTags).returns.resolves.toEqualTypeOf<Record<string, Tag[]>>();
    expectTypeOf(c.getDocumentBytes).returns.resolves.toEqualTypeOf<number[]>();
    expectTypeOf(c.updateDocument).returns.resolves.toEqualTypeOf<DocumentWithTags>();
    expectTypeOf(c.recurringCatchupPreview)
      .returns.resolves.toHaveProperty("blocked")
      .items.toHaveProperty("reason")
      .toEqualTypeOf<CatchupBlockedReason>();
  });
});

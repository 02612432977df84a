import { describe, expect, it } from "vitest";
import { READ_COMMANDS } from "../commands/generated";
import { STALE_AFTER, UNFOLLOWED_READS } from "./query";

// A read that neither table names would be loaded again on every mount and never refreshed by a change.
describe("the table of what each change makes stale", () => {
  const stale = new Set<string>(Object.values(STALE_AFTER).flat());
  const unfollowed = Object.keys(UNFOLLOWED_READS);

  it("names every read of the backend, or says why no change event names it", () => {
    expect(READ_COMMANDS.filter((name) => !stale.has(name) && !unfollowed.includes(name))).toEqual([]);
  });

  it("gives a reason only for reads that no change event names", () => {
    expect(unfollowed.filter((name) => stale.has(name))).toEqual([]);
  });
});

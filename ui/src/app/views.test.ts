import { expect, it, vi } from "vitest";

// The chart drawings fail to arrive; every screen script is still fetched, and the failure is shown.
vi.mock("../features/overview/Charts", async (original) => ({
  ...(await original<typeof import("../features/overview/Charts")>()),
  prefetchChartDrawings: () => Promise.reject(new Error("Failed to fetch dynamically imported module")),
}));

const { prefetchViews } = await import("./views");
const { useFailureStore } = await import("../lib/failures");

it("a script that fails to arrive ahead of need is shown in the failure notice", async () => {
  await prefetchViews();
  expect(useFailureStore.getState().failures.map((f) => f.text)).toEqual(["Something went wrong. Please try again."]);
});

import { notifyManager } from "@tanstack/react-query";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// The cache tells its readers of a new answer in a microtask rather than a timer, so that a test's `flush` (one
// timer) sees every answer it gave drawn.
notifyManager.setScheduler(queueMicrotask);

afterEach(async () => {
  cleanup();
  // Every test starts with an empty query cache; the module is loaded with the test file's own mocks.
  const { queryClient } = await import("../lib/query");
  queryClient.clear();
});

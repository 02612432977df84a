import { act } from "@testing-library/react";
import { flush, type createFakeBackend } from "./fakeBackend";

/**
 * Answers the oldest unanswered call of a command on the fake backend, with a value or (with `fail`) an error,
 * and lets the page render what follows before the test goes on.
 */
export function answerer(backend: ReturnType<typeof createFakeBackend>) {
  return async (cmd: string, value: unknown, fail = false) => {
    await act(async () => {
      const call = backend.take(cmd);
      if (fail) call.reject(value);
      else call.resolve(value);
      await flush();
    });
  };
}

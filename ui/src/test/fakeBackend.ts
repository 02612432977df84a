// A stand-in for the shell's `invoke` in unit tests: every call is recorded and waits until the test answers it,
// so tests can answer overlapping calls in any order.
export interface PendingCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export function createFakeBackend() {
  const calls: PendingCall[] = [];
  const invoke = (cmd: string, args?: Record<string, unknown>) =>
    new Promise((resolve, reject) => {
      calls.push({ cmd, args, resolve, reject });
    });
  /** The oldest unanswered call of that command. */
  const take = (cmd: string): PendingCall => {
    const index = calls.findIndex((c) => c.cmd === cmd);
    if (index < 0) throw new Error(`no pending call of ${cmd}; pending: ${calls.map((c) => c.cmd).join(", ")}`);
    return calls.splice(index, 1)[0]!;
  };
  return { calls, invoke, take };
}

/** Lets every settled promise run its continuations. */
export const flush = () => new Promise((r) => setTimeout(r, 0));

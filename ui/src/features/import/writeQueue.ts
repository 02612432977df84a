/**
 * Saves single-row edits one after another while the user keeps typing. Each write waits for the one before;
 * once a write fails, every later one is skipped until a reset, and a reset also skips writes still waiting
 * their turn from before it (their edits belong to data that has since been reloaded).
 */
export class StagingWriteQueue {
  private chain: Promise<void> = Promise.resolve();
  private failed = false;
  private generation = 0;

  constructor(private readonly onError: (error: unknown) => void) {}

  enqueue(write: () => Promise<unknown>): void {
    const generation = this.generation;
    this.chain = this.chain.then(async () => {
      if (this.failed || generation !== this.generation) return;
      try {
        await write();
      } catch (error) {
        if (generation !== this.generation) return;
        this.failed = true;
        this.onError(error);
      }
    });
  }

  /** Settles once every write queued so far has finished. */
  flush(): Promise<void> {
    return this.chain;
  }

  hasFailed(): boolean {
    return this.failed;
  }

  fail(): void {
    this.failed = true;
  }

  reset(): void {
    this.chain = Promise.resolve();
    this.failed = false;
    this.generation += 1;
  }
}

/**
 * Guards a loader against stale answers: each load takes a ticket, and only the newest ticket may apply its
 * answer. A quick switch of period or profile then never shows the older request's data under the newer title.
 */
export function createLatest() {
  let counter = 0;
  return {
    next(): number {
      counter += 1;
      return counter;
    },
    isCurrent(ticket: number): boolean {
      return ticket === counter;
    },
  };
}

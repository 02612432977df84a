import type { Id } from "../../commands";

/**
 * The commitment block of an expanded transaction row: whether the transaction settles a commitment, and the
 * link, move and unlink actions. Filled in with the recurring and commitment screens.
 */
export interface CommitmentSectionProps {
  transactionId: Id;
  personId: Id;
}

export function CommitmentSection(_props: CommitmentSectionProps) {
  return null;
}

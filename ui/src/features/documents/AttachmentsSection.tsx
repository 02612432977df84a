import type { Id } from "../../commands";

/**
 * The documents block of an expanded transaction row: the receipts attached to the transaction, and attaching
 * new files to it. Filled in with the documents screen.
 */
export interface AttachmentsSectionProps {
  transactionId: Id;
  personId: Id;
}

export function AttachmentsSection(_props: AttachmentsSectionProps) {
  return null;
}

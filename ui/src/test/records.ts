// Stored records as the backend answers them, for the tests that hand a screen or a rule a list of them. The members
// that may be null come from the generated contract, as null; the others are written out once here.
import type { Category } from "../commands";
import { NULL_MEMBERS } from "../commands/generated";

/** A live personal expense category of the whole household's ratio, without order or colour; a test names what differs. */
export const storedCategory = (values: Pick<Category, "id" | "name"> & Partial<Category>): Category => ({
  ...NULL_MEMBERS.Category,
  flow_type_group: "outflow",
  scope: "personal",
  split_ratio: 1,
  is_active: true,
  ...values,
});

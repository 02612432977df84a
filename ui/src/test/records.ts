// Stored records as the backend answers them, for the tests that hand a screen or a rule a list of them. Every
// member is written out once here, so a member the backend's record gains is one line in this file.
import type { Category } from "../commands";

/** A live personal expense category of the whole household's ratio, without order or colour; a test names what differs. */
export const storedCategory = (values: Pick<Category, "id" | "name"> & Partial<Category>): Category => ({
  flow_type_group: "outflow",
  scope: "personal",
  split_ratio: 1,
  sort_order: null,
  is_active: true,
  color: null,
  deleted_at: null,
  ...values,
});

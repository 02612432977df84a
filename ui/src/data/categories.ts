// The active profile's categories, read from the page's one cache, and the writes that change them.
import {
  createCategory,
  deleteCategory,
  updateCategory,
  type Category,
  type CategoryChange,
  type Id,
  type NewCategory,
} from "../commands";
import { afterWrite, staleAfter } from "../lib/query";
import { activePersonId } from "../stores/persons";
import { currentProfileList, useProfileList } from "./profileList";

const NO_CATEGORIES: Category[] = [];
const STALE = staleAfter("categories:changed");

/** The active profile's categories; `loaded` is false until their first answer. */
export function useCategories(): { categories: Category[]; loaded: boolean } {
  const { list, loaded } = useProfileList("list_categories", NO_CATEGORIES);
  return { categories: list, loaded };
}

/** The active profile's categories as the cache holds them now. */
export const currentCategories = (): Category[] => currentProfileList("list_categories", NO_CATEGORIES);

/**
 * Runs a write on categories, then loads what it made stale once (see `afterWrite`); resolves once the categories
 * themselves are there again.
 */
export const afterCategoryWrite = <R>(write: () => Promise<R>): Promise<R> => afterWrite(write, STALE, ["list_categories"]);

export const categoryWrites = {
  /** A new category of the active profile. */
  create: (fields: Omit<NewCategory, "personId">) =>
    afterCategoryWrite(() => createCategory({ personId: activePersonId(), ...fields })),
  update: (change: CategoryChange) => afterCategoryWrite(() => updateCategory(change)),
  delete: (id: Id) => afterCategoryWrite(() => deleteCategory(id)),
};

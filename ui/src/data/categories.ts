// The active profile's categories, read from the page's one cache, and the writes that change them.
import { createCategory, deleteCategory, updateCategory, type Category, type CategoryFields, type Id } from "../commands";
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
  create: (...fields: CategoryFields) => afterCategoryWrite(() => createCategory(activePersonId(), ...fields)),
  update: (id: Id, ...fields: CategoryFields) => afterCategoryWrite(() => updateCategory(id, ...fields)),
  delete: (id: Id) => afterCategoryWrite(() => deleteCategory(id)),
};

// The active profile's categories, read from the page's one cache, and the writes that change them.
import { createCategory, deleteCategory, updateCategory, type Category, type CategoryFields, type Id } from "../commands";
import { afterWrite, cachedAnswer, staleAfter, useCommand } from "../lib/query";
import { activePersonId, usePersonStore } from "../stores/persons";

const NO_CATEGORIES: Category[] = [];
const STALE = staleAfter("categories:changed");

/** The active profile's categories; `loaded` is false until their first answer. */
export function useCategories(): { categories: Category[]; loaded: boolean } {
  const personId = usePersonStore((s) => s.activePersonId);
  const { data } = useCommand("list_categories", { personId });
  return { categories: data ?? NO_CATEGORIES, loaded: data !== undefined };
}

/** The active profile's categories as the cache holds them now. */
export const currentCategories = (): Category[] => cachedAnswer("list_categories", { personId: activePersonId() }) ?? NO_CATEGORIES;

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

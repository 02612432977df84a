import { create } from "zustand";
import { createCategory, deleteCategory, listCategories, updateCategory, type Category, type Id } from "../commands";
import { subscribeAll } from "../lib/events";
import { createLoader } from "../lib/query";
import { activePersonId } from "./persons";
import { reportReadFailure } from "../lib/failures";

interface CategoryState {
  categories: Category[];
  loaded: boolean;
  load(): Promise<void>;
  create(
    name: string,
    flowTypeGroup: string,
    scope: string,
    splitRatio: number,
    sortOrder: number | null,
    color: string | null,
  ): Promise<Category>;
  update(
    id: Id,
    name: string,
    flowTypeGroup: string,
    scope: string,
    splitRatio: number,
    sortOrder: number | null,
    color: string | null,
  ): Promise<Category>;
  delete(id: Id): Promise<void>;
  /** Runs another write on categories, then loads them once (see `Loader.afterWrite`). */
  afterWrite<R>(write: () => Promise<R>): Promise<R>;
  subscribe(): Promise<() => void>;
}

const loader = createLoader(
  () => {
    const personId = activePersonId();
    return { key: ["list_categories", personId], fetch: () => listCategories(personId) };
  },
  (categories) => useCategoryStore.setState({ categories, loaded: true }),
);

export const useCategoryStore = create<CategoryState>((_set, get) => ({
  categories: [],
  loaded: false,
  load: loader.load,
  create(name, flowTypeGroup, scope, splitRatio, sortOrder, color) {
    return loader.afterWrite(() => createCategory(activePersonId(), name, flowTypeGroup, scope, splitRatio, sortOrder, color));
  },
  update(id, name, flowTypeGroup, scope, splitRatio, sortOrder, color) {
    return loader.afterWrite(() => updateCategory(id, name, flowTypeGroup, scope, splitRatio, sortOrder, color));
  },
  async delete(id) {
    await loader.afterWrite(() => deleteCategory(id));
  },
  afterWrite: loader.afterWrite,
  subscribe() {
    return subscribeAll(["categories:changed"], () => void get().load().catch(reportReadFailure));
  },
}));

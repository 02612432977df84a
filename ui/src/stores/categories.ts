import { create } from "zustand";
import {
  createCategory,
  deleteCategory,
  listCategories,
  updateCategory,
  type Category,
  type CategoryFields,
  type Id,
} from "../commands";
import { subscribeAll } from "../lib/events";
import { createLoader } from "../lib/query";
import { activePersonId } from "./persons";
import { reportReadFailure } from "../lib/failures";

interface CategoryState {
  categories: Category[];
  loaded: boolean;
  load(): Promise<void>;
  create(...fields: CategoryFields): Promise<Category>;
  update(id: Id, ...fields: CategoryFields): Promise<Category>;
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
  create(...fields) {
    return loader.afterWrite(() => createCategory(activePersonId(), ...fields));
  },
  update(id, ...fields) {
    return loader.afterWrite(() => updateCategory(id, ...fields));
  },
  async delete(id) {
    await loader.afterWrite(() => deleteCategory(id));
  },
  afterWrite: loader.afterWrite,
  subscribe() {
    return subscribeAll(["categories:changed"], () => void get().load().catch(reportReadFailure));
  },
}));

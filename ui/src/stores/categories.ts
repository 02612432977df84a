import { create } from "zustand";
import { createCategory, deleteCategory, listCategories, updateCategory, type Category, type Id } from "../commands";
import { subscribeAll } from "../lib/events";
import { createLatest } from "../lib/latest";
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
  subscribe(): Promise<() => void>;
}

const latest = createLatest();

export const useCategoryStore = create<CategoryState>((set, get) => ({
  categories: [],
  loaded: false,
  async load() {
    const ticket = latest.next();
    const categories = await listCategories(activePersonId());
    if (latest.isCurrent(ticket)) set({ categories, loaded: true });
  },
  async create(name, flowTypeGroup, scope, splitRatio, sortOrder, color) {
    const category = await createCategory(activePersonId(), name, flowTypeGroup, scope, splitRatio, sortOrder, color);
    await get().load();
    return category;
  },
  async update(id, name, flowTypeGroup, scope, splitRatio, sortOrder, color) {
    const category = await updateCategory(id, name, flowTypeGroup, scope, splitRatio, sortOrder, color);
    await get().load();
    return category;
  },
  async delete(id) {
    await deleteCategory(id);
    await get().load();
  },
  subscribe() {
    return subscribeAll(["categories:changed"], () => void get().load().catch(reportReadFailure));
  },
}));

import { create } from "zustand";
import { deleteDocument, listDocuments, listTags, type Document, type Id, type Tag } from "../../commands";
import { createLatest } from "../../lib/latest";
import { activePersonId } from "../../stores/persons";

interface DocumentState {
  documents: Document[];
  loaded: boolean;
  load(personId: Id): Promise<void>;
  remove(id: Id): Promise<void>;
}

const latestDocuments = createLatest();

export const useDocumentStore = create<DocumentState>((set) => ({
  documents: [],
  loaded: false,
  async load(personId) {
    const ticket = latestDocuments.next();
    const documents = await listDocuments(personId);
    if (latestDocuments.isCurrent(ticket)) set({ documents, loaded: true });
  },
  async remove(id) {
    await deleteDocument(activePersonId(), id);
  },
}));

interface TagState {
  tags: Tag[];
  loaded: boolean;
  personId: Id | null;
  load(personId: Id): Promise<void>;
}

const latestTags = createLatest();

export const useTagStore = create<TagState>((set) => ({
  tags: [],
  loaded: false,
  personId: null,
  async load(personId) {
    const ticket = latestTags.next();
    const tags = await listTags(personId);
    if (latestTags.isCurrent(ticket)) set({ tags, loaded: true, personId });
  },
}));

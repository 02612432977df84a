import { create } from "zustand";
import { deleteDocument, listDocuments, listTags, type Document, type Id, type Tag } from "../../commands";
import { createLoader } from "../../lib/query";
import { activePersonId } from "../../stores/persons";

interface DocumentState {
  documents: Document[];
  loaded: boolean;
  load(personId: Id): Promise<void>;
  remove(id: Id): Promise<void>;
}

let documentsOf: Id = 0;
const documentLoader = createLoader(
  () => {
    const personId = documentsOf;
    return { key: ["list_documents", personId], fetch: () => listDocuments(personId) };
  },
  (documents) => useDocumentStore.setState({ documents, loaded: true }),
);

export const useDocumentStore = create<DocumentState>(() => ({
  documents: [],
  loaded: false,
  load(personId) {
    documentsOf = personId;
    return documentLoader.load();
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

let tagsOf: Id = 0;
const tagLoader = createLoader(
  () => {
    const personId = tagsOf;
    return { key: ["list_tags", personId], fetch: async () => ({ tags: await listTags(personId), personId }) };
  },
  ({ tags, personId }) => useTagStore.setState({ tags, loaded: true, personId }),
);

export const useTagStore = create<TagState>(() => ({
  tags: [],
  loaded: false,
  personId: null,
  load(personId) {
    tagsOf = personId;
    return tagLoader.load();
  },
}));

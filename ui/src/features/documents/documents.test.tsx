import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBackend";
import { answerer } from "../../test/answer";
import { backend } from "../../test/shell";
import { AttachmentsSection } from "./AttachmentsSection";
import { DocumentPreview } from "./DocumentPreview";
import { dataUrl, loadDocumentPreview } from "./preview";

vi.mock("../../shell", () => import("../../test/shell"));

// The machine may be busy; these tests wait on nothing but their own answers.
vi.setConfig({ testTimeout: 30_000 });

const answer = answerer(backend);

const notes = {
  id: 5,
  person_id: 2,
  transaction_id: null,
  title: "Notes",
  description: null,
  original_filename: "notes.txt",
  stored_filename: "notes.txt",
  mime_type: "text/plain",
  sha256: "",
  size_bytes: 5,
  doc_date: null,
  created_at: "2025-01-01 10:00:00",
};

describe("loadDocumentPreview", () => {
  it("decodes text in a legacy encoding with replacement characters instead of failing", async () => {
    const pending = loadDocumentPreview(notes);
    await flush();
    const call = backend.take("get_document_bytes");
    expect(call.args).toEqual({ personId: 2, id: 5 });
    call.resolve([0x63, 0x61, 0x66, 0xe9, 0x21]); // "café!" in Latin-1
    expect(await pending).toEqual({ mime: "text/plain", title: "Notes", personId: 2, docId: 5, text: "caf\uFFFD!" });
  });

  it("shows the too-large text without asking for the content", async () => {
    const preview = await loadDocumentPreview({ ...notes, size_bytes: 600_000 });
    expect(preview.textTooLarge).toBe(true);
    expect(preview.text).toBeUndefined();
    expect(backend.calls).toHaveLength(0);
  });

  it("wraps a PDF in a data: address and other files in a blob of their type, or a neutral one", async () => {
    const created: Blob[] = [];
    URL.createObjectURL = (blob: Blob) => {
      created.push(blob);
      return `blob:${created.length}`;
    };
    const urls: (string | undefined)[] = [];
    for (const mime_type of ["application/pdf", "Application/PDF; name=scan.pdf", "image/png", ""]) {
      const pending = loadDocumentPreview({ ...notes, original_filename: "scan", mime_type });
      await flush();
      backend.take("get_document_bytes").resolve([0x25, 0x50, 0x44, 0x46, 0xff]);
      urls.push((await pending).url);
    }
    // A frame of the page's own origin could reach the page: the PDF's frame gets none.
    expect(urls).toEqual(["data:application/pdf;base64,JVBERv8=", "data:application/pdf;base64,JVBERv8=", "blob:1", "blob:2"]);
    expect(created.map((b) => [b.type, b.size])).toEqual([
      ["image/png", 5],
      ["application/octet-stream", 5],
    ]);
  });

  it("writes a data: address that holds every byte, past the chunk size", () => {
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7) % 256);
    const url = dataUrl("application/pdf", bytes);
    const decoded = Uint8Array.from(atob(url.slice("data:application/pdf;base64,".length)), (c) => c.charCodeAt(0));
    expect(decoded).toEqual(bytes);
  });
});

describe("AttachmentsSection", () => {
  it("stops at the first refused file, shows its text, and sends none after it", async () => {
    render(<AttachmentsSection transactionId={9} personId={2} />);
    await answer("list_transaction_documents", []);
    expect(screen.getByText("No documents yet.")).toBeTruthy();
    const files = [new File(["a"], "a.txt", { type: "text/plain" }), new File(["b"], "big.bin"), new File(["c"], "c.txt")];
    await act(async () => {
      fireEvent.change(screen.getByTestId("attachments-chooser"), { target: { files } });
      await flush();
    });
    expect(screen.getByRole("button", { name: "Adding…" })).toHaveProperty("disabled", true);
    const first = backend.take("create_document");
    expect(first.args).toEqual({
      personId: 2,
      transactionId: 9,
      title: "a.txt",
      description: null,
      docDate: null,
      originalFilename: "a.txt",
      mimeType: "text/plain",
      bytes: [97],
    });
    await act(async () => {
      first.resolve({});
      await flush();
      await flush();
    });
    const second = backend.take("create_document");
    expect(second.args?.mimeType).toBe("application/octet-stream");
    await act(async () => {
      second.reject({ kind: "validation", code: null, message: "too large" });
      await flush();
    });
    expect(screen.getByRole("alert").textContent).toBe("Please check the entered values and try again.");
    expect(backend.calls.filter((c) => c.cmd === "create_document")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "+ Attach file" })).toHaveProperty("disabled", false);
  });
});

describe("DocumentPreview", () => {
  const preview = { mime: "text/plain", title: "Notes", personId: 2, docId: 5, text: "hello" };

  it("shows nothing after a cancelled save, and clears an old error before saving again", async () => {
    render(<DocumentPreview preview={preview} onClose={() => {}} />);
    expect(screen.getByText("hello").tagName).toBe("PRE");
    const save = screen.getByRole("button", { name: "Save a copy…" });
    await act(async () => {
      fireEvent.click(save);
      fireEvent.click(save); // a second click while saving does nothing
      await flush();
    });
    expect(backend.calls.filter((c) => c.cmd === "save_document_copy")).toHaveLength(1);
    await answer("save_document_copy", { kind: "not_found", code: null, message: "gone" }, true);
    expect(screen.getByRole("alert").textContent).toBe("This item couldn't be found. It may have been removed.");
    await act(async () => {
      fireEvent.click(save);
      await flush();
    });
    expect(screen.queryByRole("alert")).toBeNull();
    await answer("save_document_copy", null);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
    await act(async () => {
      fireEvent.click(save);
      await flush();
    });
    await answer("save_document_copy", "/home/me/Notes.txt");
    expect(screen.getByRole("status").textContent).toBe("Saved to: /home/me/Notes.txt");
  });

  it.each([
    [{ mime: "image/png", url: "blob:a" }, "img"],
    [{ mime: "application/pdf", url: "blob:a" }, "iframe"],
  ])("draws %j in an %s", (fields, tag) => {
    render(<DocumentPreview preview={{ ...preview, text: undefined, ...fields }} onClose={() => {}} />);
    const element = screen.getByTestId("document-preview-body").firstElementChild!;
    expect(element.tagName.toLowerCase()).toBe(tag);
    expect(element.getAttribute("src")).toBe("blob:a");
  });

  it("keeps the focus inside and stays open while a copy is saved; Escape closes it after", async () => {
    const onClose = vi.fn();
    render(
      <>
        <button type="button">outside</button>
        <DocumentPreview preview={preview} onClose={onClose} />
      </>,
    );
    const dialog = screen.getByRole("dialog", { name: "Notes" });
    expect(document.activeElement).toBe(dialog);
    const save = screen.getByRole("button", { name: "Save a copy…" });
    const closeButton = screen.getByRole("button", { name: "Close" });
    closeButton.focus();
    fireEvent.keyDown(closeButton, { key: "Tab" });
    expect(document.activeElement).toBe(save);

    await act(async () => {
      fireEvent.click(save);
      await flush();
    });
    fireEvent.keyDown(dialog, { key: "Escape" });
    fireEvent.click(screen.getByTestId("document-preview-backdrop"));
    fireEvent.click(closeButton);
    expect(onClose).not.toHaveBeenCalled();
    await answer("save_document_copy", "/home/me/Notes.txt");
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("says when there is nothing to show", () => {
    render(<DocumentPreview preview={{ ...preview, text: undefined, mime: "application/zip", url: "blob:z" }} onClose={() => {}} />);
    expect(screen.getByText("No preview available for this file type.")).toBeTruthy();
  });
});

describe("DocumentEditDialog", () => {
  it("points to the transactions screen's Tags tab when the profile has no tags, in both languages", async () => {
    const { DocumentEditDialog } = await import("./DocumentEditDialog");
    const { DICTIONARIES } = await import("../../i18n");
    render(<DocumentEditDialog document={notes} tags={[]} currentTagIds={[]} busy={false} error={null} onCancel={() => {}} onSave={() => {}} />);
    expect(screen.getByText(/^No tags yet/).textContent).toBe(DICTIONARIES.en!.documents.noTagsYet);
    for (const dict of Object.values(DICTIONARIES)) {
      expect(dict.documents.noTagsYet).toContain(dict.tags.title);
      expect(dict.documents.noTagsYet).toContain(dict.nav.transactions);
      expect(dict.documents.noTagsYet).not.toContain(dict.nav.finances);
    }
  });

  it("hands over trimmed values, no date and no description when blank, and the tags in the order chosen", async () => {
    const { DocumentEditDialog } = await import("./DocumentEditDialog");
    const onSave = vi.fn();
    const tags = [
      { id: 1, name: "House", color: "#4f6849" },
      { id: 2, name: "Tax", color: null },
      { id: 3, name: "Car", color: null },
    ];
    render(
      <DocumentEditDialog
        document={{ ...notes, description: "old", doc_date: "2025-01-02" }}
        tags={tags}
        currentTagIds={[2]}
        busy={false}
        error={null}
        onCancel={() => {}}
        onSave={onSave}
      />,
    );
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "  Lease  " } });
    fireEvent.change(screen.getByLabelText("Description"), { target: { value: "   " } });
    fireEvent.change(screen.getByLabelText("Document date"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Car" }));
    fireEvent.click(screen.getByRole("button", { name: "House" }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(onSave).toHaveBeenCalledWith({ title: "Lease", description: null, docDate: null, tagIds: [2, 3, 1] });
  });
});

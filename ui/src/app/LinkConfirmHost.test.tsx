import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmProvider } from "../components/ConfirmProvider";
import { flush } from "../test/fakeBackend";
import { LinkConfirmHost } from "./LinkConfirmHost";

const shell = vi.hoisted(() => ({
  linkHandler: null as ((url: string) => void) | null,
  openUrl: vi.fn<(url: string) => Promise<void>>(),
}));

vi.mock("../shell", () => ({
  onOpenLink: (handler: (url: string) => void) => {
    shell.linkHandler = handler;
    return Promise.resolve(() => {
      shell.linkHandler = null;
    });
  },
  openUrl: shell.openUrl,
}));

async function linkArrives(url: string) {
  await act(async () => {
    shell.linkHandler?.(url);
    await flush();
  });
}

describe("LinkConfirmHost", () => {
  beforeEach(() => {
    shell.openUrl.mockReset();
    shell.openUrl.mockResolvedValue(undefined);
    render(
      <ConfirmProvider>
        <LinkConfirmHost />
      </ConfirmProvider>,
    );
  });

  it("opens nothing until the address it shows is confirmed", async () => {
    await act(flush);
    await linkArrives("mailto:a@example.org?subject=Hi");
    const dialog = screen.getByRole("dialog", { name: "Open this address outside Tarnovelle?" });
    expect(dialog.textContent).toContain("mailto:a@example.org?subject=Hi");
    expect(shell.openUrl).not.toHaveBeenCalled();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Open" }));
      await flush();
    });
    expect(shell.openUrl).toHaveBeenCalledExactlyOnceWith("mailto:a@example.org?subject=Hi");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens nothing when it is cancelled, and says so when the opening fails", async () => {
    await act(flush);
    await linkArrives("https://example.org/");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
      await flush();
    });
    expect(shell.openUrl).not.toHaveBeenCalled();

    shell.openUrl.mockRejectedValue("Could not open https://example.org/: no handler");
    await linkArrives("https://example.org/");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Open" }));
      await flush();
    });
    const failure = screen.getByRole("dialog", { name: "The address could not be opened" });
    expect(failure.textContent).toContain("no handler");
  });
});

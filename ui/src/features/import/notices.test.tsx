// The review's notices about the file, as the user reads them in either language.
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { en } from "../../i18n/en";
import { nl } from "../../i18n/nl";
import { CleanedLinesNotice } from "./notices";

describe("the notice of cleaned lines", () => {
  it.each([
    ["en", en, ["Line 53: unreadable characters replaced by spaces", "Line 120: unreadable characters replaced by spaces"]],
    ["nl", nl, ["Regel 53: onleesbare tekens vervangen door spaties", "Regel 120: onleesbare tekens vervangen door spaties"]],
  ])("names every line that was cleaned (%s)", (_language, dict, texts) => {
    render(<CleanedLinesNotice lines={[53, 120]} dict={dict} />);
    expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toEqual(texts);
  });

  it("says nothing about a file without any", () => {
    const { container } = render(<CleanedLinesNotice lines={[]} dict={en} />);
    expect(container.textContent).toBe("");
  });
});

// Doing a task with the keyboard alone and counting the keys it takes: every press goes through one counter, and
// the focus is found by what it is (its accessible name or its place), never by a click.

/** A keyboard with a counter: `press` counts one key (a chord such as Control+2 is one), `type` one per character. */
export function countedKeys(page) {
  let count = 0;
  const keys = {
    get count() {
      return count;
    },
    reset() {
      count = 0;
    },
    async press(key, times = 1) {
      for (let i = 0; i < times; i += 1) {
        count += 1;
        await page.keyboard.press(key);
      }
    },
    async type(text) {
      for (const character of text) {
        count += 1;
        await page.keyboard.press(character);
      }
    },
    /** Presses `key` (Tab by default) until the focused element answers `wanted`; fails after `limit` presses. */
    async until(wanted, { key = "Tab", limit = 60, what = "the focus", arg } = {}) {
      for (let i = 0; i <= limit; i += 1) {
        if (await page.evaluate(wanted, arg)) return;
        if (i === limit) break;
        await keys.press(key);
      }
      const at = await focusedText(page);
      throw new Error(`${what} was not reached with ${limit} presses of ${key} (the focus is on ${at})`);
    },
  };
  return keys;
}

/** What the focused element is, for a failure's text. */
export function focusedText(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "<body>";
    const name = el.getAttribute("aria-label") ?? el.textContent?.trim().slice(0, 40) ?? "";
    return `<${el.tagName.toLowerCase()}> "${name}"`;
  });
}

/** The accessible name of the focused element as the page gives it (its label, else its text). */
export function focusedName(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "";
    if (el.hasAttribute("aria-label")) return el.getAttribute("aria-label").trim();
    // Without a label, the name is the text that is not hidden from assistive technology.
    const copy = el.cloneNode(true);
    copy.querySelectorAll("[aria-hidden='true']").forEach((hidden) => hidden.remove());
    return copy.textContent.trim().replace(/\s+/g, " ");
  });
}

// Every screen at the window's smallest size (900 × 600), at 1200 × 800 and at 1920 × 1080, in both languages and
// both themes: the page never scrolls sideways, no text spills over what is beside it or is cut off without an
// ellipsis, a cut text shows its whole text on hover, no placeholder is wider than its field, and the planner shows
// at least the first twelve characters of every category name beside its share and typical month. Each state is kept
// as a screenshot in build/artifacts/screens.
import path from "node:path";
import { SCREENS, layoutFaults, openIn, screenshotFolder, seedHousehold, settle, show, squeezedCategoryNames } from "../screens.mjs";

const SIZES = [
  { width: 900, height: 600 },
  { width: 1200, height: 800 },
  { width: 1920, height: 1080 },
];

export const tests = [
  {
    name: "every screen fits the smallest window and the usual one, in both languages and themes",
    async run({ page, url, bridge }) {
      const folder = await screenshotFolder();
      await seedHousehold(bridge);
      const faults = [];
      for (const language of ["nl", "en"]) {
        for (const theme of ["light", "dark"]) {
          await openIn(page, url, bridge, language, theme);
          for (const screen of SCREENS) {
            await show(page, screen, language);
            for (const size of SIZES) {
              await page.setViewportSize(size);
              await settle(page);
              const name = `${screen.id}-${language}-${theme}-${size.width}`;
              for (const fault of await layoutFaults(page)) faults.push(`${name}: ${fault}`);
              if (screen.id === "planner") {
                for (const squeezed of await squeezedCategoryNames(page)) faults.push(`${name}: the category name ${squeezed}`);
              }
              await page.screenshot({ path: path.join(folder, `${name}.png`) });
            }
          }
        }
      }
      if (faults.length > 0) throw new Error(`${faults.length} layout faults:\n${faults.join("\n")}`);
    },
  },
];

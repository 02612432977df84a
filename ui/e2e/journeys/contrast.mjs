// The contrast of every visible text on every screen, in both themes: at least 4.5:1 against what lies behind
// it, 3:1 for large text (24 px, or 18.66 px bold). The lowest ratio of each theme is printed.
import { SCREENS, contrastFaults, openIn, seedHousehold, show } from "../screens.mjs";

export const tests = [
  {
    name: "every text on every screen stands out from its background in both themes",
    async run({ page, url, bridge }) {
      await seedHousehold(bridge);
      const faults = [];
      const lowest = {};
      for (const theme of ["light", "dark"]) {
        await openIn(page, url, bridge, "nl", theme);
        lowest[theme] = { ratio: Infinity, screen: "" };
        for (const screen of SCREENS) {
          await show(page, screen, "nl");
          const measured = await contrastFaults(page);
          for (const fault of measured.faults) faults.push(`${screen.id} (${theme}): ${fault}`);
          if (measured.lowest < lowest[theme].ratio) lowest[theme] = { ratio: measured.lowest, screen: screen.id };
        }
      }
      for (const [theme, { ratio, screen }] of Object.entries(lowest)) {
        console.log(`       lowest contrast, ${theme}: ${ratio.toFixed(2)}:1 (${screen})`);
      }
      if (faults.length > 0) throw new Error(`${faults.length} texts below their contrast:\n${faults.join("\n")}`);
    },
  },
];

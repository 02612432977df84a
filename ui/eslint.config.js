// The page's lint (`npx eslint .`, run by `make test`): TypeScript's recommended rules, the rules of hooks, and
// the page's layers. Features do not import each other; lib, i18n and components import neither stores, the
// profile's data (src/data) nor features, so the shared code never reaches into a screen or into the state of the
// running page.
import js from "@eslint/js";
import boundaries from "eslint-plugin-boundaries";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "test-results/", "src/commands/generated.ts"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, boundaries },
    settings: {
      "import/resolver": { node: { extensions: [".ts", ".tsx", ".js"] } },
      "boundaries/elements": [
        { type: "app", pattern: "src/app" },
        { type: "feature", pattern: "src/features/*", capture: ["name"] },
        { type: "component", pattern: "src/components" },
        { type: "store", pattern: "src/stores" },
        { type: "data", pattern: "src/data" },
        { type: "i18n", pattern: "src/i18n" },
        { type: "lib", pattern: "src/lib" },
        { type: "commands", pattern: "src/commands" },
        { type: "shell", pattern: "src/shell" },
        { type: "test", pattern: "src/test" },
      ],
    },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      "react-hooks/rules-of-hooks": "error",
      // An effect that runs on purpose only when some of what it reads changes says so beside its dependencies.
      "react-hooks/exhaustive-deps": "error",
      "boundaries/dependencies": [
        "error",
        {
          default: "allow",
          policies: [
            {
              from: { element: { type: "feature" } },
              disallow: { to: { element: { type: "feature" } } },
              message: "A feature does not import another feature: move what both need to components or lib",
            },
            {
              from: { element: { type: "feature" } },
              allow: { to: { element: { type: "feature", captured: { name: "{{ from.element.captured.name }}" } } } },
            },
            // The one crossing left: a transaction's detail shows its attached documents with the documents
            // screen's own section (and its preview). It moves to components with the rest of that section.
            {
              from: { element: { type: "feature", captured: { name: "transactions" } } },
              allow: { to: { element: { type: "feature", captured: { name: "documents" } } } },
            },
            {
              from: { element: { types: ["lib", "i18n", "component"] } },
              disallow: { to: { element: { types: ["store", "data", "feature"] } } },
              message: "lib, i18n and components do not import stores, the profile's data or features: take the value as an argument",
            },
          ],
        },
      ],
    },
  },
  {
    // Tests may reach anything they set up.
    files: ["src/**/*.test.{ts,tsx}", "src/test/**"],
    rules: { "boundaries/dependencies": "off" },
  },
  {
    // The journeys and the build scripts run in Node.js; the journeys' page.evaluate bodies run in the browser.
    files: ["e2e/**/*.mjs", "scripts/**/*.mjs", "*.config.{js,ts}"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);

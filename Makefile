# Tarnovelle: `make run`, `make build`, `make test`, `make bench`, `make dev`, `make install`; `make help` lists them
# all. Every target installs what is missing first.

BUILD_DIR ?= build
SANITIZE_DIR ?= build/sanitize
DEV_DIR ?= build/dev
DEV_PORT = 1420
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

# A Node.js pinned for the page's tools, which `deps` links here when the node found is older than ui/package.json's
# engines range (scripts/page-node.sh); when it is not linked, this entry finds nothing and the found node is used.
export PATH := $(CURDIR)/build/_deps/node/bin:$(PATH)

FUZZ_DIR ?= build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = csv_split amount ing_row rabobank_row abn_amro_row detect request

.PHONY: all help deps page-packages page build command-types run dev test test-sanitize test-ui lint bench fuzz install uninstall clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

# The page: once ui/ holds its package, it is built there first (its packages installed with `npm ci` when
# node_modules is missing or older than the lock file), and the shell build embeds ui/dist. It is built again only
# when one of its sources is newer than the last build, so a run of `make test` builds it at most once and `make run`
# on an unchanged tree starts at once. Without ui/package.json the shell embeds its own fixture page.
PAGE_SOURCES := $(shell find ui/src ui/public ui/index.html ui/package.json ui/package-lock.json ui/tsconfig.json \
  ui/vite.config.ts -type f 2>/dev/null)
PAGE_PACKAGES = ui/node_modules/.package-lock.json
PAGE_BUILT = ui/dist/index.html

ifneq ($(wildcard ui/package.json),)
page-packages: deps $(PAGE_PACKAGES)
page: page-packages $(PAGE_BUILT)
else
page-packages page: deps
	@echo "No ui/package.json: the shell embeds its fixture page"
endif

$(PAGE_PACKAGES): ui/package-lock.json | deps
	@echo "Installing the page's packages (npm ci in ui/)"
	cd ui && npm ci --no-audit --no-fund
	@touch $@

# A build that fails leaves no index.html behind, so the next run builds the page again.
$(PAGE_BUILT): $(PAGE_SOURCES) $(PAGE_PACKAGES) | deps
	@echo "Building the page (npm run build in ui/)"
	@cd ui && npm run build || { rm -f dist/index.html; exit 1; }
	@touch $@

build: deps page $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Rewrites the page's command types (ui/src/commands/generated.ts) from the backend's command table; the ctest
# command_types_current fails until this has been run after a change to a command's arguments or result.
command-types: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target print-command-types
	cd ui && node scripts/gen-command-types.mjs --tool $(abspath $(BUILD_DIR))/print-command-types

# Opens the window. Without a display (no DISPLAY or WAYLAND_DISPLAY) it runs on a virtual one under xvfb-run.
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  exec $(BUILD_DIR)/tarnovelle; \
	else \
	  echo "No display found: running Tarnovelle under xvfb-run on a virtual display (nothing is visible; stop it with Ctrl+C)"; \
	  exec xvfb-run -a -s "-screen 0 1600x1000x24" $(BUILD_DIR)/tarnovelle; \
	fi

# A development build in its own folder, never the release one: the page is served by Vite on port 1420 with hot
# reload, and the window, built with TARNOVELLE_DEV, loads it from there under the development policy. Closing the
# window stops the server.
$(DEV_DIR)/build.ninja: | deps
	cmake -S . -B $(DEV_DIR) -G Ninja -DTARNOVELLE_DEV=ON -DTARNOVELLE_BUILD_TESTS=OFF $(CMAKE_FLAGS)

dev: deps page-packages $(DEV_DIR)/build.ninja
	cmake --build $(DEV_DIR) -j $(JOBS) --target tarnovelle
	@cd ui && { ./node_modules/.bin/vite & server=$$!; \
	  trap 'kill $$server 2>/dev/null' EXIT INT TERM; \
	  until node -e "require('http').get('http://localhost:$(DEV_PORT)/', () => process.exit(0)).on('error', () => process.exit(1))"; do \
	    kill -0 $$server 2>/dev/null || { echo "The development server did not start"; exit 1; }; sleep 0.2; \
	  done; \
	  if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	    $(abspath $(DEV_DIR))/tarnovelle; \
	  else \
	    echo "No display found: running the development window under xvfb-run on a virtual display"; \
	    xvfb-run -a -s "-screen 0 1600x1000x24" $(abspath $(DEV_DIR))/tarnovelle; \
	  fi; }

$(SANITIZE_DIR)/build.ninja: | deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNOVELLE_SANITIZE=ON $(CMAKE_FLAGS)

test-sanitize: deps page $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_DIR) -j $(JOBS) --output-on-failure

test: build lint
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure
	$(MAKE) --no-print-directory test-sanitize
	$(MAKE) --no-print-directory test-ui

# The page's unit tests (Vitest) and its journeys in Debian's chromium against the real backend (the test host).
test-ui: build
	cd ui && npx vitest run
	cd ui && TARNOVELLE_HOST=$(abspath $(BUILD_DIR))/tarnovelle-host node e2e/run.mjs

# The page's lint: ESLint with the TypeScript and hooks rules and the page's layers (ui/eslint.config.js).
lint: page-packages
	cd ui && npx eslint --max-warnings 0 .

bench: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DTARNOVELLE_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	@if ls $(BUILD_DIR)/bench/tarnovelle_bench_* >/dev/null 2>&1; then \
	  for b in $(BUILD_DIR)/bench/tarnovelle_bench_*; do $$b; done; \
	else echo "No benchmarks yet."; fi

# libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer; each runs FUZZ_SECONDS seconds on
# a corpus seeded from fuzz/corpus (and the request samples under tests/fuzz/corpus/request when present).
fuzz:
	@bash scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-16 \
	  -DCMAKE_CXX_COMPILER=clang++-16 -DTARNOVELLE_FUZZ=ON -DTARNOVELLE_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@set -e; for t in $(FUZZ_TARGETS); do \
	  corpus=$(FUZZ_DIR)/corpus/$$t; mkdir -p $$corpus; cp -n fuzz/corpus/$$t/* $$corpus/ 2>/dev/null || true; \
	  if [ $$t = request ] && [ -d tests/fuzz/corpus/request ]; then cp -n tests/fuzz/corpus/request/* $$corpus/ 2>/dev/null || true; fi; \
	  echo "== fuzz_$$t: $(FUZZ_SECONDS) s"; start=$$(date +%s); \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    $(FUZZ_DIR)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/fuzz_$$t- $$corpus 2> $(FUZZ_DIR)/fuzz_$$t.log \
	    || { tail -40 $(FUZZ_DIR)/fuzz_$$t.log; exit 1; }; \
	  echo "fuzz_$$t ran clean for $$(( $$(date +%s) - start )) s ($$(grep -o 'stat::number_of_executed_units: *[0-9]*' $(FUZZ_DIR)/fuzz_$$t.log | grep -o '[0-9]*$$') runs)"; \
	done

# The program (stripped), its desktop entry, icons and AppStream metainfo under PREFIX, below DESTDIR when that is set
# (`make install PREFIX=/usr DESTDIR=/tmp/stage` for a package). `make uninstall` (with the same DESTDIR) removes
# exactly what the last install from this build folder wrote.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(abspath $(BUILD_DIR))/install_manifest.txt -P cmake/Uninstall.cmake

clean:
	rm -rf $(BUILD_DIR)

help:
	@echo "make run            build everything and open the window (under xvfb-run without a display)"
	@echo "make build          build the backend, the page and the shell into $(BUILD_DIR)"
	@echo "make test           build, then every test: ESLint, ctest, the sanitizer build's ctest, Vitest, journeys"
	@echo "make test-ui        the page's tests alone: Vitest, then the browser journeys against the test host"
	@echo "make test-sanitize  the ctest suite built with AddressSanitizer and UndefinedBehaviorSanitizer"
	@echo "make lint           ESLint over the page (TypeScript, hooks and layering rules)"
	@echo "make dev            the development window, its page served by Vite with hot reload (port $(DEV_PORT))"
	@echo "make install        install under PREFIX (now $(PREFIX)), below DESTDIR when set, the program stripped"
	@echo "make uninstall      remove what the last make install from $(BUILD_DIR) wrote"
	@echo "make command-types  rewrite ui/src/commands/generated.ts from the backend's command table"
	@echo "make bench          build and run the benchmarks"
	@echo "make fuzz           the libFuzzer targets, FUZZ_SECONDS (now $(FUZZ_SECONDS)) seconds each"
	@echo "make page           build the page into ui/dist"
	@echo "make deps           install the missing Debian packages, and a pinned Node.js when the found one is too old"
	@echo "make clean          remove $(BUILD_DIR), the downloaded Node.js and SQLite in it too"
	@echo "Variables: JOBS (now $(JOBS)), BUILD_DIR, CMAKE_FLAGS, PREFIX, DESTDIR, FUZZ_SECONDS."

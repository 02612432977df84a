# Tarnovelle: `make build`, `make test`, `make bench`. Every target installs what is missing first.

BUILD_DIR ?= build
SANITIZE_DIR ?= build/sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test test-sanitize test-ui ui bench clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

$(SANITIZE_DIR)/build.ninja: | deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNOVELLE_SANITIZE=ON $(CMAKE_FLAGS)

test-sanitize: deps $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_DIR) -j $(JOBS) --output-on-failure

test: build
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure
	$(MAKE) --no-print-directory test-sanitize
	$(MAKE) --no-print-directory test-ui

# The page: `npm ci` whenever node_modules is missing or older than the lock file, then the production build.
ui/node_modules/.package-lock.json: ui/package.json ui/package-lock.json | deps
	cd ui && npm ci --no-audit --no-fund
	@touch $@

ui: ui/node_modules/.package-lock.json
	cd ui && npm run build

# The page's unit tests (Vitest) and its journeys in Debian's chromium against the real backend (the test host).
test-ui: build ui
	cd ui && npx vitest run
	cd ui && TARNOVELLE_HOST=$(abspath $(BUILD_DIR))/tarnovelle-host node e2e/run.mjs

bench: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DTARNOVELLE_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	@if ls $(BUILD_DIR)/bench/tarnovelle_bench_* >/dev/null 2>&1; then \
	  for b in $(BUILD_DIR)/bench/tarnovelle_bench_*; do $$b; done; \
	else echo "No benchmarks yet."; fi

clean:
	rm -rf $(BUILD_DIR)

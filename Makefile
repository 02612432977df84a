# Tarnovelle: `make run`, `make build`, `make test`, `make bench`. Every target installs what is missing first.

BUILD_DIR ?= build
SANITIZE_DIR ?= build/sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps page build run test test-sanitize bench clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

# The page: once ui/ holds its package, it is built there first (its packages installed with `npm ci` when
# node_modules is missing or older than the lock file), and the shell build embeds ui/dist. Without it the shell
# embeds its own fixture page.
page: deps
	@if [ -f ui/package.json ]; then \
	  if [ ! -f ui/node_modules/.package-lock.json ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then \
	    echo "Installing the page's packages (npm ci in ui/)"; \
	    (cd ui && npm ci --no-audit --no-fund) || exit 1; \
	  fi; \
	  echo "Building the page (npm run build in ui/)"; \
	  (cd ui && npm run build) || exit 1; \
	else \
	  echo "No ui/package.json: the shell embeds its fixture page"; \
	fi

build: deps page $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Opens the window. Without a display (no DISPLAY or WAYLAND_DISPLAY) it runs on a virtual one under xvfb-run.
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  exec $(BUILD_DIR)/tarnovelle; \
	else \
	  echo "No display found: running Tarnovelle under xvfb-run on a virtual display (nothing is visible; stop it with Ctrl+C)"; \
	  exec xvfb-run -a -s "-screen 0 1600x1000x24" $(BUILD_DIR)/tarnovelle; \
	fi

$(SANITIZE_DIR)/build.ninja: | deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNOVELLE_SANITIZE=ON $(CMAKE_FLAGS)

test-sanitize: deps page $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_DIR) -j $(JOBS) --output-on-failure

test: build
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure
	$(MAKE) --no-print-directory test-sanitize

bench: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DTARNOVELLE_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	@if ls $(BUILD_DIR)/bench/tarnovelle_bench_* >/dev/null 2>&1; then \
	  for b in $(BUILD_DIR)/bench/tarnovelle_bench_*; do $$b; done; \
	else echo "No benchmarks yet."; fi

clean:
	rm -rf $(BUILD_DIR)

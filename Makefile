# Tarnovelle: `make build`, `make test`, `make bench`. Every target installs what is missing first.

BUILD_DIR ?= build
SANITIZE_DIR ?= build/sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test test-sanitize bench clean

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

bench: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DTARNOVELLE_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	@if ls $(BUILD_DIR)/bench/tarnovelle_bench_* >/dev/null 2>&1; then \
	  for b in $(BUILD_DIR)/bench/tarnovelle_bench_*; do $$b; done; \
	else echo "No benchmarks yet."; fi

clean:
	rm -rf $(BUILD_DIR)

# Vorex — top-level commands. `make run` and `make test` do all set-up on a fresh Debian 12 machine.
BUILD  ?= build
ASAN   ?= build-asan
BENCH  ?= build-bench
JOBS   ?= $(shell nproc)
ARGS   ?=
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-plain test-asan bench fuzz contact-sheet music-preview clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vorex $(ARGS)

test: test-plain test-asan

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DVOREX_SANITIZE=ON -DVOREX_CONTENT=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DVOREX_RANGE_CHECKS=OFF -DVOREX_TESTS=OFF -DVOREX_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH) -j $(JOBS)
	@for b in $(BENCH)/tests/*/bench_*; do [ -x "$$b" ] && { echo "== $$b"; "$$b" --benchmark_min_time=0.2; }; done; true

clean:
	rm -rf $(BUILD) $(ASAN) $(BENCH)

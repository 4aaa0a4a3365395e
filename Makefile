# `make run` and `make test` set up a fresh Debian 12 machine (installing what is missing) and go on from there.
BUILD ?= build
JOBS ?= $(shell nproc)
BENCH_BUILD ?= build-release
BENCH_RUNS ?= 7
PREFIX ?= /usr/local

.PHONY: all build run test deps test-deps bench install package clean

all: build

deps:
	scripts/install-deps

test-deps:
	scripts/install-deps --test

build: deps
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/zamrel-player

test: test-deps build
	scripts/headless-session ctest --test-dir $(BUILD) --output-on-failure -j 1

# Start-up, open and play latency, CPU and memory side by side with other players, on a release
# build of its own; the table is printed, CSV and PNG land in $(BENCH_BUILD)/bench/.
bench:
	scripts/install-deps --bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target zamrel-player
	scripts/headless-session /usr/bin/python3 bench/run_bench.py --binary $(BENCH_BUILD)/src/zamrel-player \
	  --out $(BENCH_BUILD)/bench --runs $(BENCH_RUNS)

# The program, its launcher entry, icons and metadata under $(PREFIX); DESTDIR=dir stages them there.
install: build
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD) --prefix '$(PREFIX)'

# A Debian package of the same files: $(BUILD)/zamrel-player_<version>_<architecture>.deb.
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD)

# `make run` and `make test` set up a fresh Debian 12 machine (installing what is missing) and go on from there.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build run test deps test-deps clean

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

clean:
	rm -rf $(BUILD)

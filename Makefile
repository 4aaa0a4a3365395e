# `make run` and `make test` set up a fresh Debian 12 machine (installing what is missing) and go on from there.
BUILD ?= build
JOBS ?= $(shell nproc)
BENCH_BUILD ?= build-release
BENCH_RUNS ?= 7
# The sound server that make bench measures with: pulseaudio or pipewire (with its PulseAudio server).
BENCH_SOUND ?= pulseaudio
# Another build's player, measured beside this one as "zamrel before" (the release build of an earlier
# commit, built with its own make bench or its targets zamrel-player and zamrel-prepare-registry).
BENCH_BASELINE ?=
# Further options of bench/run_bench.py, e.g. --only-ours to leave the other players out.
BENCH_OPTIONS ?=
PREFIX ?= /usr/local
# The AddressSanitizer + UndefinedBehaviorSanitizer build (clang, with the media device's fuzzer).
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 600
# The fuzzer's seed; 0 takes a new one on every run, printed at its start.
FUZZ_SEED ?= 0
SOAK_SECONDS ?= 1800
# Rounds of damaged files (about 106 opens each) through the real program in make soak.
SOAK_ROUNDS ?= 10

.PHONY: all build run test tests-as-built tests-under-sanitizers test-asan deps test-deps bench install package asan-build fuzz soak clean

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

asan-build: test-deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DZAMREL_SANITIZE=ON -DZAMREL_FUZZ=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Everything once as built, the tests labelled wayland inside a Wayland session, those labelled pipewire
# with PipeWire as the sound server; and beside them, in sessions of their own, again under the
# sanitizers with a short run of the fuzzer. The tests mostly wait for sound and pictures to play, so
# the two runs side by side take little more than the longer one; each run's output is printed whole
# when it ends.
test: test-deps build asan-build
	$(MAKE) --no-print-directory -j 2 --output-sync=target tests-as-built tests-under-sanitizers

tests-as-built:
	scripts/headless-session ctest --test-dir $(BUILD) --output-on-failure -j 1 -LE 'wayland|pipewire'
	scripts/headless-session --wayland ctest --test-dir $(BUILD) --output-on-failure -j 1 -L wayland
	scripts/headless-session --pipewire ctest --test-dir $(BUILD) --output-on-failure -j 1 -L pipewire

# The tests under the sanitizers (the soak and what checks no code aside), with the fuzz smoke run.
test-asan: asan-build
	$(MAKE) --no-print-directory tests-under-sanitizers

tests-under-sanitizers:
	scripts/headless-session ctest --test-dir $(ASAN_BUILD) --output-on-failure -j 1 -LE 'wayland|pipewire' -E '^(version_block|install_|soak_)'

# The media device's fuzzer for FUZZ_SECONDS over the generated clips and what earlier runs found,
# then its figures and findings; it fails when it found a crash, a timeout or lost memory, which it
# keeps in $(ASAN_BUILD)/tests/robustness/fuzz/ (the new inputs in fuzz/found, the log in fuzz/last-run.log).
fuzz: asan-build
	scripts/headless-session ctest --test-dir $(ASAN_BUILD) --output-on-failure -R '^(media_clips|fuzz_workdir)$$'
	cd $(ASAN_BUILD)/tests/robustness && GST_TRACERS='leaks(filters="GstPipeline")' \
	  $(CURDIR)/tests/robustness/run-fuzzer ./fuzz_mediadevice $(FUZZ_SECONDS) $(FUZZ_SEED) fuzz ../media/clips

# Thousands of open, play, pause and stop cycles over good and bad files for SOAK_SECONDS, then
# SOAK_ROUNDS rounds of damaged files among good ones through the real program.
soak: build
	scripts/headless-session ctest --test-dir $(BUILD) --output-on-failure -R '^(media_clips|hostile_corpus|e2e_clips)$$'
	GST_TRACERS='leaks(filters="GstElement")' scripts/headless-session $(BUILD)/tests/robustness/soak_mediadevice $(SOAK_SECONDS)
	cd tests/e2e && ZAMREL_SEQUENCE_ROUNDS=$(SOAK_ROUNDS) ZAMREL_BINARY=$(CURDIR)/$(BUILD)/src/zamrel-player \
	  ZAMREL_CLIPS=$(CURDIR)/$(BUILD)/tests/media/clips ZAMREL_E2E_CLIPS=$(CURDIR)/$(BUILD)/tests/e2e/clips \
	  ZAMREL_CORPUS=$(CURDIR)/$(BUILD)/tests/robustness/corpus PYTHONDONTWRITEBYTECODE=1 \
	  $(CURDIR)/scripts/headless-session /usr/bin/python3 -m unittest -v test_sequence

# Start-up, open and play latency, CPU and memory side by side with other players, and our pictures
# against their sound, on a release build of its own; the table is printed, CSV and PNG land in
# $(BENCH_BUILD)/bench/ (bench-pipewire/ with BENCH_SOUND=pipewire). The screen is large enough for a
# 1080p video window beside the player window.
BENCH_SESSION = --screen 3840x2160 $(if $(filter pipewire,$(BENCH_SOUND)),--pipewire)
BENCH_OUT = bench$(if $(filter pipewire,$(BENCH_SOUND)),-pipewire)
bench:
	@case '$(BENCH_SOUND)' in pulseaudio|pipewire) ;; *) echo "BENCH_SOUND is pulseaudio or pipewire" >&2; exit 2 ;; esac
	scripts/install-deps --bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target zamrel-player zamrel-prepare-registry
	scripts/headless-session $(BENCH_SESSION) /usr/bin/python3 -B bench/run_bench.py \
	  --binary $(BENCH_BUILD)/src/zamrel-player --out $(BENCH_BUILD)/$(BENCH_OUT) --runs $(BENCH_RUNS) \
	  $(if $(BENCH_BASELINE),--baseline '$(BENCH_BASELINE)') $(BENCH_OPTIONS)

# The program, its launcher entry, icons and metadata under $(PREFIX); DESTDIR=dir stages them there.
install: build
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD) --prefix '$(PREFIX)'

# A Debian package of the same files: $(BUILD)/zamrel-player_<version>_<architecture>.deb.
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

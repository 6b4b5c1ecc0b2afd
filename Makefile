# The two everyday commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test release-libraries bench clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Orba on the offline sample catalogue at Home; `make run ARGS=` starts the live application,
# `make run ARGS="--narrow"` (or any preset) a demo state.
ARGS ?= --route home
run: build
	@$(BUILD)/src/orba $(ARGS)

test: build
	@if [ "$$CI" = true ]; then $(MAKE) --no-print-directory release-libraries; fi
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The libraries once more as Release (-O3, -Werror), in a build folder of their own: under CI
# before the tests (whose summary stays the last thing printed), so that an optimised build
# stays warning-free without building everything twice.
release-libraries: deps
	@cmake -S . -B $(BUILD)-release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-release -j $(JOBS) --target orba_libraries

bench: build
	@cmake --build $(BUILD) --target run_benches

# Coverage-guided fuzzing of the harnesses in fuzz/ (its own build folder; FUZZ_SECONDS each).
fuzz:
	@JOBS=$(JOBS) scripts/fuzz

clean:
	@rm -rf $(BUILD)

# The two everyday commands: `make run` and `make test`. Both install what is missing first:
# `make run` only what the app needs, `make test` also the test tools and the Node peers.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps app-deps configure build app run test release-libraries sanitize bench fuzz fuzz-check clean

# Targets run one after another (installing before building), whatever -j says; each build
# still uses JOBS compile jobs.
.NOTPARALLEL:

# Everything: the app's packages, the test tools and the Node packages of tools/interop.
deps:
	@scripts/install-deps

# Only what building and running the app needs.
app-deps:
	@scripts/install-deps --app

configure: app-deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

# Everything: the app, the tests, the benchmarks, the tools and the fuzz harnesses.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The app alone, and only what it links.
app: configure
	@cmake --build $(BUILD) -j $(JOBS) --target orba

# Orba on the offline sample catalogue at Home; `make run ARGS=` starts the live application,
# `make run ARGS="--narrow"` (or any preset) a demo state.
ARGS ?= --route home
run: app
	@$(BUILD)/src/orba $(ARGS)

test: deps build
	@if [ "$$CI" = true ]; then $(MAKE) --no-print-directory release-libraries sanitize; fi
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The libraries once more as Release (-O3, -Werror), in a build folder of their own: under CI
# before the tests (whose summary stays the last thing printed), so that an optimised build
# stays warning-free without building everything twice.
release-libraries: app-deps
	@cmake -S . -B $(BUILD)-release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-release -j $(JOBS) --target orba_libraries

# The tests of the libraries, the catalogue client, the platform (but its window and media
# engine), the model, history, library, sync and fetch, and the seeds of every fuzz harness,
# built by clang 16 under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize) and
# run: a finding fails the run. Under CI before the tests; it builds every harness with clang
# too, as fuzz-check does.
sanitize: deps
	@JOBS=$(JOBS) scripts/sanitize

# Some benchmarks compare against the Node peers, so they need everything too.
bench: deps build
	@cmake --build $(BUILD) --target run_benches

# Coverage-guided fuzzing of the harnesses in fuzz/ (its own build folder; FUZZ_SECONDS each).
fuzz:
	@JOBS=$(JOBS) scripts/fuzz

# The harnesses and all they link, built by the fuzzer's compiler (clang 16) as plain programs,
# so that code clang rejects cannot break `make fuzz` unseen (CI's `make sanitize` builds them
# with clang too).
fuzz-check:
	@JOBS=$(JOBS) scripts/fuzz --check-build

clean:
	@rm -rf $(BUILD)

# make run   install packages, fetch the models, build, start the application on the default library folder
# make test  install packages, fetch the models, build, run every test (CTest's summary is the last line)
# make install  build, then install the program (stripped), its models, desktop entry, icon and metadata into
#            PREFIX (~/.local unless given)
# Without the models (no npm registry) run and test go on with a warning: the application logs each missing
# model and the tests that need one skip with the reason. `make models` alone fails then.
# make bench build and run the benchmarks, then run each rich-text fuzz target for FUZZ_SECONDS
# make sanitize  build in build-sanitize with AddressSanitizer and UndefinedBehaviorSanitizer and run
#            every test under them; a report fails its test. One report inside Qt 6.4 is suppressed by
#            name in scripts/sanitizers/ubsan.supp (comparing two empty QList<double> hands memcmp a
#            null pointer, reached from VeskFaceRecord::operator==). CI does not run it.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local
FUZZ_SECONDS ?= 60
MAKEFLAGS += --no-print-directory

.PHONY: all deps models models-if-possible configure build run test install bench fuzz sanitize clean

all: build

deps:
	@scripts/install-deps

models: deps
	@scripts/fetch-models

models-if-possible: deps
	@scripts/fetch-models || echo "make: WARNING: the analysis models could not all be made (see above); going on without them" >&2

$(BUILD_DIR)/build.ninja:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

configure: $(BUILD_DIR)/build.ninja

build: deps models-if-possible configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/nolvaris

test: build
	@scripts/run-tests $(BUILD_DIR) $(JOBS)

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

bench: deps models-if-possible configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@scripts/run-benchmarks $(BUILD_DIR)
	@scripts/fuzz-rtf $(FUZZ_SECONDS) $(BUILD_DIR)

fuzz:
	@scripts/fuzz-rtf $(FUZZ_SECONDS) $(BUILD_DIR)

sanitize: deps models-if-possible
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLVARIS_SANITIZE=ON \
		-DNOLVARIS_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@ASAN_OPTIONS=$(SANITIZE_ASAN_OPTIONS) UBSAN_OPTIONS=$(SANITIZE_UBSAN_OPTIONS) \
		scripts/run-tests $(SANITIZE_DIR) $(JOBS)

SANITIZE_ASAN_OPTIONS ?= detect_leaks=0:abort_on_error=1
SANITIZE_UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/scripts/sanitizers/ubsan.supp

clean:
	@rm -rf $(BUILD_DIR)

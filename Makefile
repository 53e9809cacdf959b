# make run   install packages, build, start the application on the default library folder
# make test  install packages, build, run every test (CTest's summary is the last line)
# make bench build and run the benchmarks, then fuzz the RTF reader for FUZZ_SECONDS
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
MAKEFLAGS += --no-print-directory

.PHONY: all deps models configure build run test bench fuzz clean

all: build

deps:
	@scripts/install-deps

models: deps
	@scripts/fetch-models

$(BUILD_DIR)/build.ninja:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

configure: $(BUILD_DIR)/build.ninja

build: deps models configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/nolvaris

test: build
	@scripts/run-tests $(BUILD_DIR) $(JOBS)

bench: deps models configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@scripts/run-benchmarks $(BUILD_DIR)
	@scripts/fuzz-rtf $(FUZZ_SECONDS) $(BUILD_DIR)

fuzz:
	@scripts/fuzz-rtf $(FUZZ_SECONDS) $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR)

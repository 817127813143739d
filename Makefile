# Wraps CMake so that one command sets up, builds and runs Zuv, and one builds and runs every test.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
ARGS ?=

.PHONY: run build test test-build fuzz fuzz-build fuzz-ci difftest valgrind clean

run: build
	./$(RELEASE_DIR)/zuv $(ARGS)

# One release program, optimized as users run it.
build:
	scripts/setup.sh build
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUV_TESTS=OFF -DZUV_UNITY=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	ln -sf release/zuv build/zuv
	ln -sf release/zuv-test build/zuv-test

# The tests' difftest also runs random programs by the release build (the evaluator as users
# run it, fast enough for a few hundred programs).
test-build: build
	scripts/setup.sh test
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZUV_SANITIZE=ON -DZUV_TESTS=ON -DZUV_UNITY=ON \
	  -DZUV_RELEASE_PROGRAM=$(CURDIR)/$(RELEASE_DIR)/zuv
	cmake --build $(TEST_DIR) -j $(JOBS)

test: test-build
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets (tests/fuzz): a short run of each, as CI does, or FUZZ_SECONDS each by hand.
FUZZ_SECONDS ?= 600
fuzz-ci:
	JOBS=$(JOBS) tests/fuzz/run.sh 10

fuzz-build:
	JOBS=$(JOBS) tests/fuzz/run.sh --build

fuzz:
	JOBS=$(JOBS) tests/fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Random programs run by the release build with its compiled trees and with every body
# interpreted (ZUV_NO_TREES set): their outputs must be the same (tests/difftest). The tests run
# a few hundred; this runs DIFF_COUNT, by hand, after a change to the evaluator.
DIFF_COUNT ?= 3000
difftest: build
	python3 tests/difftest/run.py --count $(DIFF_COUNT) --jobs $(JOBS)

# Every script test once under valgrind's memcheck (tests/valgrind): by hand, after a change to
# how cells are made or to the collector; slow.
valgrind:
	JOBS=$(JOBS) tests/valgrind/run.sh

clean:
	rm -rf build

# Two commands for a fresh machine: `make demo` and `make test`.
JOBS ?= $(shell nproc)
TEST_DIR := build/test
REL_DIR := build/release
CMAKE_TEST_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=ON -DQOR_WERROR=ON
CMAKE_REL_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF

# Leaks get an exit code of their own, so a leak is never read as a program's code.
export ASAN_OPTIONS := detect_leaks=1:abort_on_error=0:exitcode=23
export LSAN_OPTIONS := exitcode=23:suppressions=$(CURDIR)/tools/lsan.supp
export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1

.PHONY: all build test demo bench fuzz clean format

all: build

build:
	cmake -S . -B $(TEST_DIR) $(CMAKE_TEST_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

.PHONY: release
release:
	cmake -S . -B $(REL_DIR) $(CMAKE_REL_FLAGS)
	cmake --build $(REL_DIR) -j $(JOBS)

# The packages the build needs are installed first, so a fresh machine needs nothing else.
demo:
	@bash tools/install-packages.sh
	$(MAKE) release
	@sh tools/demo.sh $(REL_DIR)

bench:
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bin/bench_*; do [ -x "$$b" ] && "$$b" || true; done

fuzz:
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOR_BUILD_TESTS=OFF -DQOR_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	@# New inputs go to build/fuzz/corpus/<target>; a checked-in fuzz/corpus/<name> seeds it.
	@for f in build/fuzz/bin/fuzz_*; do \
	  n=$$(basename "$$f"); seeds=fuzz/corpus/$${n#fuzz_}; mkdir -p build/fuzz/corpus/$$n; \
	  [ -d "$$seeds" ] || seeds=; \
	  [ -x "$$f" ] && "$$f" -max_total_time=$${FUZZ_SECONDS:-60} build/fuzz/corpus/$$n $$seeds || exit 1; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build

# Two commands for a fresh machine: `make demo` and `make test`. Each target
# installs the system packages it needs first (tools/install-packages.sh) and
# builds through the configure presets of CMakePresets.json (build/<preset>).
JOBS ?= $(shell nproc)
REL_DIR := build/release

.PHONY: all build test demo release bench fuzz clean format

all: build

# The test build holds a build of its own (the programs the fault sweeps run
# without the sanitizers, tests/CMakeLists.txt), given as many jobs.
build:
	@bash tools/install-packages.sh test
	cmake --preset test
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake --build --preset test -j $(JOBS)

test: build
	ctest --preset test -j $(JOBS)

release:
	@bash tools/install-packages.sh demo
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

demo: release
	@sh tools/demo.sh $(REL_DIR)

# Every benchmark runs; the target fails when any of them fails.
bench:
	@bash tools/install-packages.sh bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@status=0; for b in build/bench/bin/bench_*; do \
	  [ -x "$$b" ] || continue; "$$b" || { echo "$$b failed" >&2; status=1; }; \
	done; exit $$status

fuzz:
	@bash tools/install-packages.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@# New inputs go to build/fuzz/corpus/<target>; a checked-in fuzz/corpus/<name> seeds it.
	@# Every target runs; the target fails at the end, naming each that failed
	@# (or when there was none to run). The leak check passes over what the C
	@# library keeps for the life of the process, as in the tests.
	@failed=; ran=0; for f in build/fuzz/bin/fuzz_*; do \
	  [ -x "$$f" ] || continue; ran=$$((ran + 1)); \
	  n=$$(basename "$$f"); seeds=fuzz/corpus/$${n#fuzz_}; mkdir -p build/fuzz/corpus/$$n; \
	  [ -d "$$seeds" ] || seeds=; \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
	  "$$f" -max_total_time=$${FUZZ_SECONDS:-60} build/fuzz/corpus/$$n $$seeds || failed="$$failed $$n"; \
	done; \
	if [ $$ran -eq 0 ]; then echo "no fuzz targets were built" >&2; exit 1; fi; \
	if [ -n "$$failed" ]; then echo "fuzz targets failed:$$failed" >&2; exit 1; fi

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build

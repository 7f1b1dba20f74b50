# Ombrix Tools: `make run` and `make test` install what is missing, build, then run.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# What building and running the programs needs (deps/*.txt); the tests add theirs in `make test`.
DEPS       ?= core gui
TEST_DEPS  ?= test browser package
# Where `make install` puts the programs; DESTDIR, when given, is put before it.
PREFIX     ?= /usr/local
DEB_DIR    ?= $(BUILD)/deb

.PHONY: all deps configure build test run install deb screenshots bench clean format tidy test-asan fuzz fuzz-smoke

all: build

deps:
	@tools/install-deps.sh $(DEPS)

# The test programs are built when GoogleTest is there; `make test` asks for them.
configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CONFIGURE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: DEPS += $(TEST_DEPS)
test: CONFIGURE_FLAGS = -DOMBRIX_TESTS=ON
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 900
	@$(MAKE) --no-print-directory test-asan fuzz-smoke

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer; any finding fails.
test-asan: DEPS += $(TEST_DEPS)
test-asan: deps
	@tools/test-asan.sh

# libFuzzer targets of every parser of outside data: a few seconds each in `make test`,
# FUZZ_SECONDS each in `make fuzz` (results in build-fuzz/results.md).
fuzz-smoke:
	@tools/install-deps.sh fuzz
	@tools/fuzz.sh smoke

fuzz:
	@tools/install-deps.sh fuzz
	@tools/fuzz.sh full

run: build
	@tools/run.sh $(BUILD)

# The programs, the viewer archives, the desktop entry, icons, metainfo, man pages and bash
# completion under $(DESTDIR)$(PREFIX).
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the same files under /usr, in $(DEB_DIR); its dependencies are the runtime
# libraries the programs link (dpkg-shlibdeps).
deb: DEPS += package
deb: build
	@mkdir -p "$(DEB_DIR)"
	@cpack -G DEB --config $(BUILD)/CPackConfig.cmake -B "$(abspath $(DEB_DIR))"
	@rm -rf "$(DEB_DIR)/_CPack_Packages"

screenshots: DEPS += test
screenshots: CONFIGURE_FLAGS = -DOMBRIX_TESTS=ON
screenshots: build
	@tools/screenshots.sh $(BUILD)

# Speed and peak memory of ombrix-cli beside libvips and GDAL, and the resampling kernels, in a
# Release build of its own (warnings stay warnings there: GCC 12 reports false -Wrestrict hits
# at -O3). QUICK=1: small images, a few minutes. The table goes to bench/results/latest.md too.
bench:
	@tools/install-deps.sh core bench
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DOMBRIX_GUI=OFF -DOMBRIX_WERROR=OFF -DOMBRIX_TESTS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS) --target bench_tools ombrix_bench
	@QUICK=$(QUICK) python3 bench/compare.py build-bench

format:
	@find engine resize viewer settings ui cli tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

tidy: configure
	@find engine resize viewer settings cli -name '*.cpp' | xargs clang-tidy -p $(BUILD) --quiet

clean:
	@rm -rf $(BUILD)

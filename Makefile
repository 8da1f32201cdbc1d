# The commands of the README: building, running, the tests, installing, the Debian package,
# the lint and the benchmark. Each build is a preset of CMakePresets.json: release and
# bench in build/, asan in build/asan, fuzz in build/fuzz, lint in build/lint.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
MAKEFLAGS += --no-print-directory

.PHONY: run check test lint format-check goldens bench build install uninstall deb clean web \
        web-test web-bench windows windows-test

build:
	@scripts/deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# The program, its manual page and its documents under PREFIX, staged under DESTDIR.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# What make install put there, with the same DESTDIR and PREFIX.
uninstall: build
	@scripts/uninstall build "$(DESTDIR)" "$(PREFIX)"

# The web edition, build/web/saveeditor.html: one page with the program inside, built by
# emscripten (emcmake), with the glyph table that the native build generates. Debian's
# emcc runs its tools with node, which finds emscripten's modules through NODE_PATH.
WEB_ENV := NODE_PATH=/usr/share/nodejs
web:
	@scripts/deps --web
	cmake --preset release >/dev/null
	cmake --build --preset release --target glyph_table
	$(WEB_ENV) emcmake cmake -S . -B build/web -DCMAKE_BUILD_TYPE=Release \
	    -DSAVEEDITOR_GLYPH_TABLE=$(CURDIR)/build/window/generated/window/glyph_bitmaps.h >/dev/null
	$(WEB_ENV) cmake --build build/web -j $(JOBS)
	@ls -l build/web/saveeditor.html

# The page's tests in Debian's chromium (tests/web/run: node's test runner, playwright-core
# from tests/web/package-lock.json), against the grids of the asan build's screens. Skipped,
# with the reason, where emscripten, chromium or node is missing.
web-test:
	@scripts/deps --web-test || echo "web tests: packages missing (above); the run below says what it skips"
	@if command -v emcc >/dev/null 2>&1 && command -v chromium >/dev/null 2>&1; then \
	    $(MAKE) web && \
	    cmake --preset asan >/dev/null && \
	    cmake --build --preset asan -j $(JOBS) --target web_screen_grids glyph_table; \
	fi
	tests/web/run build/web build/asan

# build/saveeditor_VERSION_ARCH.deb
deb: build
	@scripts/deps --deb
	cd build && cpack -G DEB >/dev/null
	@ls build/saveeditor_*.deb

run: build
	build/saveeditor

# build/windows/saveeditor.exe and its zip, cross-built with mingw-w64.
windows:
	@scripts/deps --windows
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)
	@ls build/windows/saveeditor.exe build/windows/saveeditor-*-windows-x86_64.zip

# The Windows edition under wine (its own prefix in build/windows/wineprefix): skipped, with
# the reason, where mingw-w64 or wine is missing.
WINEPREFIX_DIR := $(CURDIR)/build/windows/wineprefix
windows-test:
	@scripts/deps --test
	@if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then \
	    echo "windows-test skipped: x86_64-w64-mingw32-g++-posix is not installed (g++-mingw-w64-x86-64-posix)"; \
	elif ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then \
	    echo "windows-test skipped: wine is not installed (wine, wine64)"; \
	else \
	    set -e; \
	    $(MAKE) windows; \
	    cmake --preset asan >/dev/null; \
	    cmake --build --preset asan -j $(JOBS) --target windows_tests; \
	    mkdir -p "$(WINEPREFIX_DIR)"; \
	    WINEPREFIX="$(WINEPREFIX_DIR)" WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true; \
	    WINEPREFIX="$(WINEPREFIX_DIR)" wineserver -w; \
	    SAVEEDITOR_WINDOWS_BUILD="$(CURDIR)/build/windows" \
	    SAVEEDITOR_WINEPREFIX="$(WINEPREFIX_DIR)" build/asan/tests/windows/windows_tests; \
	fi

# The unit and end-to-end tests, built with AddressSanitizer and UBSan; then each skipped
# test with its reason, read from the run's JUnit file (ctest names them only "Skipped").
check:
	@scripts/deps --test
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	@status=0; \
	ctest --preset asan -j $(JOBS) --output-junit "$(CURDIR)/build/asan/ctest-results.xml" \
	    || status=$$?; \
	scripts/skipped build/asan/ctest-results.xml || status=1; \
	exit $$status

# The format check and the lint, make check, the Debian package checked and built twice
# to compare (tests/package/check-reproducible), then each fuzzer
# for FUZZ_SECONDS on its corpus; 0 skips the fuzzing (to libFuzzer a total time of 0 would
# mean no limit). The fuzzers run on a copy of tests/fuzz/corpus/ in build/fuzz/corpus/,
# which keeps what they find from run to run; a failing input is left in
# build/fuzz/artifacts/.
FUZZ_SECONDS ?= 20
FUZZERS := key_decoder_fuzz editor_fuzz

test: format-check lint check web-test
	@$(MAKE) windows-test
	@$(MAKE) deb
	tests/package/check-package build
	@JOBS=$(JOBS) tests/package/check-reproducible
ifeq ($(FUZZ_SECONDS),0)
	@echo "FUZZ_SECONDS=0: no fuzzing"
else
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@mkdir -p build/fuzz/artifacts
	@for f in $(FUZZERS); do \
	    mkdir -p build/fuzz/corpus/$$f && cp tests/fuzz/corpus/$$f/* build/fuzz/corpus/$$f/ && \
	    echo "fuzzing $$f for $(FUZZ_SECONDS) s" && \
	    if ! build/fuzz/tests/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	            -artifact_prefix=$(CURDIR)/build/fuzz/artifacts/$$f- \
	            $(CURDIR)/build/fuzz/corpus/$$f >build/fuzz/$$f.log 2>&1; then \
	        tail -n 30 build/fuzz/$$f.log; echo "$$f failed: see build/fuzz/$$f.log"; exit 1; \
	    fi; \
	    grep -h '^Done' build/fuzz/$$f.log; \
	done
endif

# Every golden picture of tests/window/golden/ written afresh from the screens as the code
# draws them, for a deliberate change of the window's look; then the ones that changed.
# Look at them, and commit them with the change.
goldens:
	@scripts/deps --test
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS) --target window_picture_tests
	SAVEEDITOR_WRITE_GOLDENS=1 build/asan/tests/window/window_picture_tests \
	    --gtest_filter=WindowPicture.EveryScreenMatchesItsGolden
	@git status --short tests/window/golden

# clang-tidy (.clang-tidy) over the program's own sources, the tests' helpers and the
# benchmark, the headers they include with them, with the flags of a build of their own
# (build/lint), in which only the generated headers are built. The web room's browser code
# (web_display.cpp, main.cpp) and host/web/ need emscripten's headers: their compiler checks
# them (make web), with the same warnings. The Windows edition's own files (host/windows/,
# windows/, lifetime/main_windows.cpp) are linted with the flags of its own build.
LINT_SOURCES := $(sort $(wildcard $(addsuffix /*.cpp,errors host save console app values terminal \
                                                      window web lifetime tests/support bench)))
LINT_SOURCES := $(filter-out web/web_display.cpp web/main.cpp lifetime/main_windows.cpp, \
                             $(LINT_SOURCES))
WINDOWS_LINT_SOURCES := $(sort $(wildcard host/windows/*.cpp windows/*.cpp)) \
                        lifetime/main_windows.cpp tests/windows/console_driver.cpp

lint:
	@scripts/deps --lint
	cmake --preset lint >/dev/null
	cmake --build --preset lint -j $(JOBS)
	@JOBS=$(JOBS) scripts/lint $(LINT_SOURCES)
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then \
	    cmake --preset windows >/dev/null && \
	    JOBS=$(JOBS) scripts/lint-windows $(WINDOWS_LINT_SOURCES); \
	else \
	    echo "lint of the Windows edition skipped: x86_64-w64-mingw32-g++-posix is not installed"; \
	fi

# clang-format (.clang-format) over every C++ file git tracks: a file it would change is
# named with the lines, and fails. `clang-format -i FILE` mends one.
format-check:
	@scripts/deps --lint
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
	@echo "clang-format: $$(git ls-files '*.cpp' '*.h' | wc -l) files, none to change"

# Release build; the editor and hexedit alternate on 80x30 ptys. A few minutes.
bench:
	@scripts/deps --bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	build/bench/saveeditor_bench --editor build/saveeditor --peer /usr/bin/hexedit
	@$(MAKE) web-bench

# The web page's size and its first frame in chromium (bench/web_page.js); skipped, with
# the reason, without emscripten or chromium.
web-bench:
	@if ! command -v emcc >/dev/null 2>&1 || ! command -v chromium >/dev/null 2>&1; then \
	    echo "web page: skipped (emscripten or chromium is not installed)"; \
	else \
	    $(MAKE) web >/dev/null && \
	    { [ -d tests/web/node_modules/playwright-core ] || \
	      (cd tests/web && npm ci --no-audit --no-fund --silent); } && \
	    CHROMIUM="$$(command -v chromium)" node bench/web_page.js build/web/saveeditor.html; \
	fi

clean:
	rm -rf build

# Vorex — top-level commands. `make run` and `make test` do all set-up on a fresh Debian 12 machine.
BUILD  ?= build
ASAN   ?= build-asan
BENCH  ?= build-bench
FUZZ   ?= build-fuzz
FUZZ_RUNS ?= 1000000
JOBS   ?= $(shell nproc)
ARGS   ?=
CAPTURE ?= vorex.mkv
CMAKE_FLAGS ?=
# make install: where to (the program finds its data from its own folder, so any prefix works),
# and a staging root in front of it for packagers.
PREFIX ?= /usr/local
DESTDIR ?=
# Where the show's page and pictures are published (https://...): the page's link preview addresses
# and the app metadata's homepage and screenshot addresses. Without it neither names them.
PUBLIC_URL ?=

WEB    ?= $(BUILD)/web
WEB_PORT ?= 8000

.PHONY: all deps configure build run capture install deb test test-plain test-asan test-web test-package bench fuzz contact-sheet music-preview web web-dist web-serve clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOREX_WERROR=ON \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DVOREX_PUBLIC_URL=$(PUBLIC_URL) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vorex $(ARGS)

# The programs, data, man pages, desktop entry, icons and metadata under PREFIX (inside DESTDIR).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The Debian package $(BUILD)/vorex_<version>_<arch>.deb, built by dpkg-buildpackage with dh and its
# CMake support (in $(BUILD)/deb; DEB_BUILD_OPTIONS=nocheck skips the tests). dpkg-buildpackage
# writes the package files beside the source folder; they are moved into $(BUILD).
DEB_VERSION = $(shell dpkg-parsechangelog -S Version)
DEB_ARCH = $(shell dpkg --print-architecture)
DEB_FILES = vorex_$(DEB_VERSION)_$(DEB_ARCH).deb vorex-dbgsym_$(DEB_VERSION)_$(DEB_ARCH).deb \
            vorex_$(DEB_VERSION)_$(DEB_ARCH).buildinfo vorex_$(DEB_VERSION)_$(DEB_ARCH).changes
deb: deps
	PUBLIC_URL="$(PUBLIC_URL)" VOREX_CMAKE_FLAGS="$(CMAKE_FLAGS)" dpkg-buildpackage -b -us -uc -j$(JOBS)
	@mkdir -p $(BUILD)
	@for f in $(DEB_FILES); do [ ! -e ../$$f ] || mv -f ../$$f $(BUILD)/; done
	@echo "the package is $(BUILD)/vorex_$(DEB_VERSION)_$(DEB_ARCH).deb"

# The package checked: lintian, then the packaged program run from its unpacked files.
test-package: deb
	@bash tools/test-package.sh $(BUILD) vorex_$(DEB_VERSION)_$(DEB_ARCH)

# The whole show on virtual time into a video (.mkv, .mp4 or .webm): make capture CAPTURE=show.mp4
capture: build
	./$(BUILD)/vorex --capture $(CAPTURE) $(ARGS)

test: test-plain test-asan test-web

# Then each test program once more as one process, in a shuffled order: a test that only passes
# in a fresh process (state another test left behind) fails here. The seed is printed, so that the
# order can be run again.
test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@log=$$(pwd)/$(BUILD)/shuffled.log; while read -r program; do \
	  [ -n "$$program" ] || continue; \
	  seed=$$(shuf -i 1-99999 -n 1); \
	  echo "== $$program --gtest_shuffle --gtest_random_seed=$$seed"; \
	  (cd "$$(dirname "$$program")" && "$$program" --gtest_shuffle --gtest_random_seed=$$seed --gtest_brief=1 </dev/null) >$$log 2>&1 || { cat $$log; exit 1; }; \
	  tail -n 1 $$log; \
	done < $(BUILD)/tests/test-programs.txt

test-asan: deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DVOREX_SANITIZE=ON -DVOREX_CONTENT=OFF -DVOREX_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# The show in a browser page: build/web/ holds the page as it goes on any static web host (index.html
# and its scripts, vorex.js + vorex.wasm, the data files, the start screen's picture, the link
# preview, the icons, the manifest and the service worker). libopenmpt and zlib are built for the
# page once (build/web-deps); the page's build is the same CMake description with emscripten, taking
# the host tools that make the font, the data files and the pictures from the native build.
# Debian's emscripten finds its JavaScript tools (acorn) under /usr/share/nodejs.
web: build
	@bash tools/web/build-libs.sh $(BUILD)/web-deps
	@# A page build configured from web/ alone (before the one description) cannot be reconfigured.
	@grep -qs '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/web$$' $(BUILD)/web-build/CMakeCache.txt && rm -rf $(BUILD)/web-build || true
	@emcmake cmake -S . -B $(BUILD)/web-build -DCMAKE_BUILD_TYPE=Release -DVOREX_WERROR=ON \
	  -DVOREX_WEB_LIBS=$(abspath $(BUILD))/web-deps -DVOREX_HOST_TOOLS=$(abspath $(BUILD))/vorex-host-tools.cmake \
	  -DVOREX_PUBLIC_URL=$(PUBLIC_URL) -DVOREX_DIST_DIR=$(abspath $(BUILD)) \
	  -DVOREX_SCREENSHOTS_DIR=$(abspath $(BUILD))/install/screenshots >/dev/null
	@NODE_PATH=/usr/share/nodejs cmake --build $(BUILD)/web-build -j $(JOBS)
	@rm -rf $(WEB) && mkdir -p $(WEB) && while read -r name; do cp $(BUILD)/web-build/page/$$name $(WEB)/ || exit 1; done < $(BUILD)/web-build/page-files.txt
	@echo "the page is in $(WEB)/ (make web-serve to open it)"

# The page as one file to upload: $(BUILD)/vorex-web-<version>.zip holds the folder vorex-web-<version>/
# of build/web and the app metadata's screenshots in its screenshots/. PUBLIC_URL=https://... (where
# it will be published) gives its link previews, and the metadata, their addresses.
web-dist: web
	@[ -n "$(PUBLIC_URL)" ] || echo "vorex: PUBLIC_URL is not set, so link previews of the page show no picture (make web-dist PUBLIC_URL=https://...)" >&2
	@cmake --build $(BUILD)/web-build --target vorex_web_dist >/dev/null
	@version=$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(BUILD)/web-build/CMakeCache.txt); \
	  zip=$(BUILD)/vorex-web-$$version.zip; \
	  echo "wrote $$zip ($$(du -k $$zip | cut -f1) KB): unpack it and upload the folder vorex-web-$$version/ to a static host"

web-serve: web
	@echo "serving $(WEB) at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C stops)"
	@python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB)

# The page in headless Chromium against the native program (tests/web/page_test.js).
test-web: web
	@bash tests/web/run.sh $(BUILD)

bench: deps
	@cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DVOREX_RANGE_CHECKS=OFF -DVOREX_TESTS=OFF -DVOREX_BENCH=ON -DVOREX_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH) -j $(JOBS)
	@for b in $(BENCH)/tests/*/bench_*; do [ -x "$$b" ] && { echo "== $$b"; "$$b" --benchmark_min_time=0.2; }; done; true
	@bash tools/bench-capture.sh $(BENCH)

# libFuzzer over the archive reader (clang only): a bounded run that grows a corpus in the build
# folder from the seeds in tests/data/flb-corpus.
fuzz:
	@bash tools/install-deps.sh fuzz
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang: apt-get install clang" >&2; exit 1; }
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOREX_FUZZ=ON -DVOREX_TESTS=ON -DVOREX_CONTENT=OFF -DVOREX_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS) --target fuzz_library
	@mkdir -p $(FUZZ)/flb-corpus
	$(FUZZ)/tests/assets/fuzz_library -runs=$(FUZZ_RUNS) -max_len=4096 -artifact_prefix=$(FUZZ)/ $(FUZZ)/flb-corpus tests/data/flb-corpus

# Every picture of vorex.flb at 2x on one sheet, read back from the built archive.
contact-sheet: configure
	@cmake --build $(BUILD) -j $(JOBS) --target vorex_flb
	./$(BUILD)/tools/pictures/vorex_pictures --archive $(BUILD)/data/vorex.flb --contact-sheet $(BUILD)/data/contact-sheet.png
	@echo "wrote $(BUILD)/data/contact-sheet.png"

# Both music modules rendered through libopenmpt to WAV and FLAC, to listen without the show.
music-preview: configure
	@cmake --build $(BUILD) -j $(JOBS) --target vorex-compose xm-render
	@./$(BUILD)/tools/music/vorex-compose $(BUILD)/data
	@for m in vxpart1 vxpart2; do \
	  ./$(BUILD)/tools/music/xm-render $(BUILD)/data/$$m.xm $(BUILD)/data/$$m.wav >/dev/null && \
	  ffmpeg -loglevel error -y -i $(BUILD)/data/$$m.wav $(BUILD)/data/$$m.flac && \
	  echo "wrote $(BUILD)/data/$$m.wav and $(BUILD)/data/$$m.flac" || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(ASAN) $(BENCH) $(FUZZ)
	rm -rf debian/vorex debian/tmp debian/.debhelper debian/debhelper-build-stamp debian/files debian/*.substvars

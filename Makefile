# SPDX-License-Identifier: GPL-3.0-or-later
# Commands for users, all working on a fresh Debian 12 machine:
#   make run   - install what is missing, build, start the program
#   make test  - install what is missing, build, run every test
#   make package - build the Debian package quorvel_<version>_<arch>.deb in $(BUILD)/
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libpoppler-private-dev \
            qt6-base-dev zlib1g-dev libdeflate-dev libx11-dev libxtst-dev xvfb openbox \
            fonts-dejavu-core xdg-utils librsvg2-bin help2man groff-base desktop-file-utils \
            appstream dpkg-dev parallel clang-format libsqlite3-dev \
            libxlsxwriter-dev qt6-charts-dev libqt6opengl6-dev
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(CI),-DQUORVEL_WERROR=ON,)

.PHONY: run test stress sanitize tsan deps build bench package fuzz format format-check clean

run: build
	@if [ -x $(BUILD)/bin/quorvel ] && [ -n "$$DISPLAY" ]; then exec $(BUILD)/bin/quorvel; \
	 else $(BUILD)/bin/quorvel-count --help; fi

# Every test runs once: a test that needs a second try is a failure.
test: build
	cd $(BUILD) && ctest --output-on-failure -j2

# Not in CI: the window, worker-pool and end-to-end tests, each repeated until it fails,
# up to ROUNDS times, to find a test that depends on timing.
ROUNDS ?= 20
stress: build
	cd $(BUILD) && ctest --output-on-failure -j2 --repeat until-fail:$(ROUNDS) -L "gui|e2e"
	cd $(BUILD) && ctest --output-on-failure -j2 --repeat until-fail:$(ROUNDS) -R 'WorkerPool|PageCounter'

# The core, the worker and the command line with AddressSanitizer and
# UndefinedBehaviorSanitizer, and their tests (the window is left out).
sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORVEL_SANITIZE=ON -DQUORVEL_BUILD_GUI=OFF $(if $(CI),-DQUORVEL_WERROR=ON,)
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j2 -LE install

# The same programs and tests with ThreadSanitizer: the threads beside the main loop.
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON \
	  -DQUORVEL_BUILD_GUI=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF -DQUORVEL_BUILD_TOOLS=OFF \
	  $(if $(CI),-DQUORVEL_WERROR=ON,)
	cmake --build $(TSAN_BUILD)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j2 -LE install

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$(echo $$missing)"; \
	  if [ "$$(id -u)" != 0 ]; then \
	    echo "Missing Debian packages. Run as root:"; echo "  $$cmd"; exit 1; \
	  fi; \
	  echo "$$cmd"; sh -c "$$cmd"; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD)

package: build
	cd $(BUILD) && cpack
	@ls $(BUILD)/quorvel_*.deb

bench: build
	bench/count-bench.sh $(BUILD)

# The libFuzzer targets (clang, AddressSanitizer, UBSan; fuzz/CMakeLists.txt lists them),
# one after the other, each for MINUTES minutes: TARGET=all or one name (make fuzz
# TARGET=price_list MINUTES=1). Finds land in fuzz/regress/ (fuzz/run.sh), which ctest
# replays. The fuzz compiler is installed here, not by `make test`.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_TARGETS := fast_engine page_facts worker_frames list_files price_list settings dropped_uris
FUZZ_CMAKE_FLAGS ?=
TARGET ?= all
MINUTES ?= 10
FUZZ_RUN = $(if $(filter all,$(TARGET)),$(FUZZ_TARGETS),$(TARGET))
fuzz:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGES) $(FUZZ_PACKAGES)"
	@for t in $(FUZZ_RUN); do case " $(FUZZ_TARGETS) " in *" $$t "*) ;; \
	  *) echo "no fuzz target $$t (all $(FUZZ_TARGETS))"; exit 2;; esac; done
	cmake -S fuzz -B $(BUILD)-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(FUZZ_CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz --target $(addsuffix _fuzz,$(FUZZ_RUN))
	@failed=; for t in $(FUZZ_RUN); do \
	  fuzz/run.sh $(BUILD)-fuzz $$t $(MINUTES) || failed="$$failed $$t"; done; \
	if [ -n "$$failed" ]; then echo "fuzz targets with finds:$$failed"; exit 1; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)

# The code's style (.clang-format); CI runs format-check.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' '*.h.in')
format: deps
	clang-format -i $(FORMAT_FILES)

format-check: deps
	clang-format --dry-run -Werror $(FORMAT_FILES)

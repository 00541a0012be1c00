# Front door: every target does its own set-up (packages, configure, build).
.PHONY: all deps build test unit asan bench fuzz clean format run tour soak install docs

JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
FUZZ_SECONDS ?= 60

all: build

deps:
	@bash scripts/install-deps.sh

build/build.ninja: | deps
	cmake -S . -B build $(CMAKE_GEN) -DFLUMORA_WERROR=ON

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

test: build
	cd build && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The application in a window against the stand-in services (the tour when
# there is no display); tour: every screen opened in turn, a picture of each saved.
APP_TARGETS := flumora flumora-content-service flumora-social-service flumora-ad-service
run: deps build/build.ninja
	cmake --build build -j $(JOBS) --target $(APP_TARGETS)
	@bash scripts/run.sh run

tour: deps build/build.ninja
	cmake --build build -j $(JOBS) --target $(APP_TARGETS)
	@bash scripts/run.sh tour

# The application left running with banners refreshing fast and every screen
# walked in a loop, measured every minute: make soak SOAK_MINUTES=20
soak: deps build/build.ninja
	cmake --build build -j $(JOBS) --target $(APP_TARGETS)
	@bash scripts/run.sh soak

# The banner library's reference manual from its GIR: build/docs/flumora-ads-1/index.html
docs: deps build/build.ninja
	cmake --build build -j $(JOBS) --target flumora-ads-docs

# Installs the program, its resources and its desktop files under PREFIX, the
# JSON library with its tools (alone: cmake --install build --component flumora-json),
# and the banner library (headers, pkg-config, CMake package, GIR, typelib, VAPI).
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix "$(PREFIX)"

# Subsets: make test CTEST_ARGS="-L unit"
unit: build
	cd build && ctest --output-on-failure -j $(JOBS) -L unit

asan: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DFLUMORA_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: deps
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DFLUMORA_BENCH=ON
	cmake --build build-bench -j $(JOBS) --target benchmarks
	@for b in build-bench/bench/*; do [ -f "$$b" ] && [ -x "$$b" ] && { echo "== $$b"; "$$b" || exit 1; }; done; true

fuzz: deps
	cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DFLUMORA_FUZZ=ON -DFLUMORA_SANITIZE=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-bench build-fuzz

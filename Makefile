# make test : build everything and run every test, then again with AddressSanitizer and UBSan, the handle library's
#             tests with ThreadSanitizer, the fuzz targets, the Windows and ARM64 legs (below) where their cross
#             compilers are installed and the Octave leg where Octave's mkoctfile is (all always on CI).
# make demo : build everything and look at the demo recording.
# make tools : build the libraries and recdump only (build-tools/; needs only CMake and g++), for using recdump.
# make windows : cross-build fenwick.dll, halyard.dll, tiller.dll (with fenwick.lib, ... import libraries) and
#                recdump.exe into build-windows/bin and build-windows/lib (needs g++-mingw-w64-x86-64-posix).
# make test-windows : build the Windows tests and run them under Wine (needs wine64 too).
# make windows-zip : the Windows package, build-windows/fenwick-VERSION-windows-x64.zip.
# make arm64 : cross-build libfenwick.so, libhalyard.so, libtiller.so and recdump for 64-bit ARM Linux into
#              build-arm64 (needs g++-aarch64-linux-gnu).
# make test-arm64 : build the ARM64 tests and run them under qemu-aarch64 (needs qemu-user too).
# make bench-arm64 : the ARM64 build's conversions against plain code, both under qemu-aarch64 (bench/load_ratio.cpp).
# make octave : the MATLAB and Octave binding built for Octave into build/matlab (needs octave and liboctave-dev):
#               addpath('build/matlab') in Octave, then fenwick.open(...).
# make test-octave : the binding's tests in octave-cli (part of make test where mkoctfile is installed).
# make web : Tiller in WebAssembly (emscripten) and the JavaScript library as an npm package in build/web/package
#            (and its tarball beside it), the viewer page in build/web/viewer.
# make web-serve : the viewer on http://127.0.0.1:8024/ for development.
# make test-web : the library's tests in Node (values against the native build) and the viewer's in Chromium.
JOBS ?= $(shell nproc)
CMAKE ?= cmake

.PHONY: all build test test-release test-sanitize test-tsan demo tools clean windows windows-configure test-windows \
        windows-zip arm64 arm64-configure test-arm64 bench-arm64 octave test-octave

all: build

build:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEKA_WERROR=ON
	$(CMAKE) --build build -j $(JOBS)

# The libraries and recdump, without the tests and benchmarks: build-tools/tools/recdump.
tools:
	$(CMAKE) -S . -B build-tools -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEKA_TESTS=OFF -DHEKA_BENCHMARKS=OFF
	$(CMAKE) --build build-tools -j $(JOBS) --target fenwick halyard tiller recdump

# The Octave tests (label "octave") are the Octave leg's, below.
test-release: build
	cd build && ctest --output-on-failure -j $(JOBS) -LE octave

test-sanitize:
	$(CMAKE) -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DHEKA_SANITIZE=ON -DHEKA_BENCHMARKS=OFF -DHEKA_WERROR=ON
	$(CMAKE) --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The ThreadSanitizer build: the handle library's tests (label "threads"), with clang.
TSAN_TARGETS = tiller_test tiller_fenwick_test tiller_halyard_test
test-tsan:
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEKA_TSAN=ON -DHEKA_BENCHMARKS=OFF -DHEKA_WERROR=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	$(CMAKE) --build build-tsan -j $(JOBS) --target $(TSAN_TARGETS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j $(JOBS) -L threads

# The Windows leg runs where the cross compiler is installed, and always on CI (where it fails without one).
MINGW_CXX ?= x86_64-w64-mingw32-g++-posix
WINDOWS_LEG := $(if $(filter true,$(CI))$(shell command -v $(MINGW_CXX) 2>/dev/null),test-windows,windows-leg-missing)

# The ARM64 leg likewise.
ARM64_CXX ?= aarch64-linux-gnu-g++
ARM64_LEG := $(if $(filter true,$(CI))$(shell command -v $(ARM64_CXX) 2>/dev/null),test-arm64,arm64-leg-missing)

# The Octave leg runs where Octave's mkoctfile is installed, and always on CI (where it fails without one).
MKOCTFILE ?= mkoctfile
OCTAVE_LEG := $(if $(filter true,$(CI))$(shell command -v $(MKOCTFILE) 2>/dev/null),test-octave,octave-leg-missing)

# The web leg runs where emscripten and Chromium are installed, and always on CI (where it fails without them).
WEB_LEG := $(if $(filter true,$(CI))$(and $(shell command -v emcc 2>/dev/null),$(shell command -v chromium 2>/dev/null)),test-web,web-leg-missing)

test: test-release test-sanitize test-tsan fuzz $(WINDOWS_LEG) $(ARM64_LEG) $(OCTAVE_LEG) $(WEB_LEG)

.PHONY: windows-leg-missing arm64-leg-missing octave-leg-missing
windows-leg-missing:
	@echo "make test: the Windows leg did not run: $(MINGW_CXX) is not installed (Debian: g++-mingw-w64-x86-64-posix, wine64)"
arm64-leg-missing:
	@echo "make test: the ARM64 leg did not run: $(ARM64_CXX) is not installed (Debian: g++-aarch64-linux-gnu, qemu-user)"
octave-leg-missing:
	@echo "make test: the Octave leg did not run: $(MKOCTFILE) is not installed (Debian: octave, liboctave-dev, gnuplot-nox, fonts-freefont-otf)"

.PHONY: web-leg-missing
web-leg-missing:
	@echo "make test: the web leg did not run: emcc or chromium is not installed (Debian: emscripten, chromium, nodejs)"

clean:
	rm -rf build build-sanitize build-tsan build-fuzz build-windows build-tools build-portable build-web build-arm64

# The MATLAB and Octave binding, built for Octave in the main build (which keeps HEKA_OCTAVE on from then on); its
# tests compare with the main build's walk program and fixtures, so they build everything.
octave:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEKA_WERROR=ON -DHEKA_OCTAVE=ON
	$(CMAKE) --build build -j $(JOBS) --target octave

test-octave: octave
	$(CMAKE) --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS) -L octave

# The demo: the PatchMaster bundle of examples/ as an outline, and its IV series with its stimulus as a picture.
demo: build
	./build/tools/recdump info examples/demo.dat
	mkdir -p build/demo
	./build/tools/recdump plot examples/demo.dat --group 1 --series 1 --trace 1 --stimulus -o build/demo/iv.svg
	@echo "The IV series and its stimulus are drawn in $(CURDIR)/build/demo/iv.svg (open it in a browser)."

# make fuzz : build the libFuzzer targets with clang (build-fuzz/) and run every one of them for FUZZ_SECONDS from
# its seed corpus, all at once; any crash, leak, hang or sanitizer report fails (tests/fuzz/run_fuzz.sh).
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	$(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEKA_FUZZ=ON -DHEKA_BENCHMARKS=OFF -DHEKA_WERROR=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	$(CMAKE) --build build-fuzz -j $(JOBS) --target heka_fuzz
	tests/fuzz/run_fuzz.sh build-fuzz $(FUZZ_SECONDS)

# The Windows build. The tests comparing values with Linux run the Linux build's walk programs (make build) too.
WINDOWS_CONFIGURE = $(CMAKE) -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEKA_BENCHMARKS=OFF -DHEKA_WERROR=ON -DHEKA_REFERENCE_BUILD=$(CURDIR)/build

windows-configure:
	$(WINDOWS_CONFIGURE)

windows: windows-configure
	$(CMAKE) --build build-windows -j $(JOBS) --target fenwick halyard tiller recdump

test-windows: windows-configure build
	$(CMAKE) --build build-windows -j $(JOBS)
	cd build-windows && ctest --output-on-failure -j $(JOBS)

windows-zip: windows-configure
	$(CMAKE) --build build-windows -j $(JOBS) --target windows-zip

# The WebAssembly build (emscripten's emcmake; its optimizer runs on Node and needs the Node packages of Debian's
# emscripten). The package and the viewer are assembled in build/web; npm packs the tarball (it needs nothing from
# the registry).
EMCMAKE ?= emcmake
EM_ENV = NODE_PATH=$${NODE_PATH:-/usr/share/nodejs}
WEB_SOURCES = $(wildcard web/src/*.js) web/src/tiller.d.ts web/README.md
.PHONY: web web-module web-serve test-web

web-module:
	$(EM_ENV) $(EMCMAKE) $(CMAKE) -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DHEKA_WERROR=ON >/dev/null
	$(EM_ENV) $(CMAKE) --build build-web -j $(JOBS)

web: web-module
	rm -rf build/web && mkdir -p build/web/package build/web/viewer/lib
	cp $(WEB_SOURCES) build-web/web/tiller-wasm.js build-web/web/tiller-wasm.wasm build-web/web/package.json \
	  build/web/package/
	cd build/web && npm pack ./package --pack-destination . --silent
	cp -r web/viewer/. build/web/viewer/
	cp build/web/package/*.js build/web/package/tiller-wasm.wasm build/web/viewer/lib/
	@echo "The npm package is in build/web/package (and its tarball in build/web), the viewer in build/web/viewer."

WEB_PORT ?= 8024
web-serve: web
	@echo "The viewer: http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops it)"
	cd build/web/viewer && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

# The library in Node against the native build's values (its walk program and recdump), then the viewer in
# headless Chromium.
test-web: web build
	node --test web/test/*.test.js

# make test-portable : the whole build and test suite with the portable extended arithmetic in place of the x87
# unit's (HEKA_PORTABLE_EXACT=ON, build-portable/), which is what ARM64 and WebAssembly run: the tests work their
# expected values out with the x87 unit, so every value must be the x87 build's. Not part of make test, which
# proves the arithmetic itself (tests/core/extended_test.cpp) without a second build; the ARM64 leg runs it end to
# end on every recording.
.PHONY: test-portable
test-portable:
	$(CMAKE) -S . -B build-portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEKA_PORTABLE_EXACT=ON -DHEKA_BENCHMARKS=OFF \
	  -DHEKA_WERROR=ON
	$(CMAKE) --build build-portable -j $(JOBS)
	cd build-portable && ctest --output-on-failure -j $(JOBS)

# The ARM64 build, cross-built with GCC's aarch64 compiler; its tests run under qemu-aarch64 with the cross
# compiler's libraries as system root. The tests comparing values with x86-64 run the Linux build's walk programs
# (make build) too.
ARM64_CONFIGURE = $(CMAKE) -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEKA_BENCHMARKS=ON -DHEKA_WERROR=ON -DHEKA_REFERENCE_BUILD=$(CURDIR)/build
QEMU_AARCH64 = qemu-aarch64 -L /usr/aarch64-linux-gnu

arm64-configure:
	$(ARM64_CONFIGURE)

arm64: arm64-configure
	$(CMAKE) --build build-arm64 -j $(JOBS) --target fenwick halyard tiller recdump

test-arm64: arm64-configure build
	$(CMAKE) --build build-arm64 -j $(JOBS)
	cd build-arm64 && ctest --output-on-failure -j $(JOBS)

bench-arm64: arm64-configure
	$(CMAKE) --build build-arm64 -j $(JOBS) --target load_ratio
	$(QEMU_AARCH64) build-arm64/bench/load_ratio

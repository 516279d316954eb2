# make test : build everything and run every test, then again with AddressSanitizer and UBSan.
# make demo : build everything and look at the demo recording.
JOBS ?= $(shell nproc)
CMAKE ?= cmake

.PHONY: all build test test-release test-sanitize demo clean

all: build

build:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build build -j $(JOBS)

test-release: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	$(CMAKE) -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DHEKA_SANITIZE=ON -DHEKA_BENCHMARKS=OFF
	$(CMAKE) --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

test: test-release test-sanitize

clean:
	rm -rf build build-sanitize

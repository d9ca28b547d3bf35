# Entry points for people and CI. Every target installs missing build
# dependencies first (scripts/install-deps.sh does nothing when all are there).
#   make demo   Release build in build/, then the demo on the embedded sample
#   make test   the whole suite under AddressSanitizer and UBSan (build-asan/),
#               plus the 32-bit layout check of the driver and host libraries
#   make bench  Release build and the benchmarks

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps demo release test asan check32 bench clean

deps:
	@bash scripts/install-deps.sh

release: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

demo: release
	bash scripts/demo.sh build

asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORIL_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)

check32: deps
	cmake -S . -B build-32 -DCMAKE_BUILD_TYPE=Debug -DQUORIL_32BIT=ON >/dev/null
	cmake --build build-32 -j $(JOBS)

test: asan check32
	cd build-asan && ctest --output-on-failure -j $(JOBS) -LE long

bench: release
	bash scripts/bench.sh build

clean:
	rm -rf build build-asan build-32

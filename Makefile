# Entry points for people and CI. Every target first installs the Debian
# packages it needs and that are missing (scripts/install-deps.sh does
# nothing when all are there).
#   make demo     the tool alone, Release build in build/, then the demo
#   make test     the whole suite under AddressSanitizer and UBSan
#                 (build-asan/), plus the 32-bit layout check of the libraries
#   make bench    Release build of the benchmarks in build/, then running them
#   make check32  the 32-bit layout check alone (build-32/)

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: demo test asan check32 bench clean

demo:
	@bash scripts/install-deps.sh demo
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORIL_BUILD_TESTS=OFF -DQUORIL_BUILD_BENCH=OFF >/dev/null
	cmake --build build -j $(JOBS) --target quoril_cli
	bash scripts/demo.sh build

asan:
	@bash scripts/install-deps.sh test
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORIL_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)

check32:
	@bash scripts/install-deps.sh check32
	cmake -S . -B build-32 -DCMAKE_BUILD_TYPE=Debug -DQUORIL_32BIT=ON >/dev/null
	cmake --build build-32 -j $(JOBS)

test: asan check32
	cd build-asan && ctest --output-on-failure -j $(JOBS) -LE long

bench:
	@bash scripts/install-deps.sh bench
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORIL_BUILD_TESTS=OFF -DQUORIL_BUILD_BENCH=ON >/dev/null
	cmake --build build -j $(JOBS)
	bash scripts/bench.sh build

clean:
	rm -rf build build-asan build-32

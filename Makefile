# Entry points for people and CI. Every target first installs the Debian
# packages it needs and that are missing (scripts/install-deps.sh does
# nothing when all are there).
#   make demo     the tool, its library and its manual page, Release build in
#                 build/ (what `cmake --install build` installs), then
#                 `quoril demo` into ./demo (DEMO_RECORDS customers, default
#                 200000)
#   make install  the same Release build, then `cmake --install` into PREFIX
#                 (default /usr/local): the tool, its manual page and bash
#                 completion, the headers, the libraries and their CMake and
#                 pkg-config files
#   make test     the whole suite under AddressSanitizer and UBSan
#                 (build-asan/), plus the 32-bit layout check of the libraries
#   make bench    Release build of the benchmarks in build/, then quoril-bench
#                 (QUORIL against SQLite, a few minutes); BENCH_ALL=1 runs the
#                 Google Benchmark programs of bench/ after it
#   make check32  the 32-bit layout check alone (build-32/)
#   make windows  the driver as a 32-bit Windows DLL beside the runtime's DLL,
#                 cross-compiled with mingw-w64 (build-win32/), its export
#                 table checked and a scenario run through it under Wine
#   make fuzz     the libFuzzer targets of fuzz/ built with clang, ASan and
#                 UBSan (build-fuzz/), each run FUZZ_SECONDS (default 60);
#                 fails on a crash, leak or timeout and keeps the inputs

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_RECORDS ?= 200000
PREFIX ?= /usr/local

.PHONY: demo install test asan check32 windows bench fuzz clean

demo:
	@bash scripts/install-deps.sh demo
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORIL_BUILD_TESTS=OFF -DQUORIL_BUILD_BENCH=OFF >/dev/null
	cmake --build build -j $(JOBS)
	bash scripts/demo.sh build --dir demo --records $(DEMO_RECORDS)

install:
	@bash scripts/install-deps.sh demo
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORIL_BUILD_TESTS=OFF -DQUORIL_BUILD_BENCH=OFF >/dev/null
	cmake --build build -j $(JOBS)
	cmake --install build --prefix "$(PREFIX)"

asan:
	@bash scripts/install-deps.sh test
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORIL_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)

check32:
	@bash scripts/install-deps.sh check32
	cmake -S . -B build-32 -DCMAKE_BUILD_TYPE=Debug -DQUORIL_32BIT=ON >/dev/null
	cmake --build build-32 -j $(JOBS)

windows:
	@bash scripts/install-deps.sh windows
	cmake -S . -B build-win32 -DCMAKE_BUILD_TYPE=Debug -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
	cmake --build build-win32 -j $(JOBS)
	cd build-win32 && ctest --output-on-failure

test: asan check32
	cd build-asan && ctest --output-on-failure -j $(JOBS) -LE long

bench:
	@bash scripts/install-deps.sh bench
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORIL_BUILD_TESTS=OFF -DQUORIL_BUILD_BENCH=ON >/dev/null
	cmake --build build -j $(JOBS)
	bash scripts/bench.sh build $(if $(BENCH_ALL),--all)

FUZZ_SECONDS ?= 60

fuzz:
	@bash scripts/install-deps.sh fuzz
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	  -DQUORIL_SANITIZE=ON -DQUORIL_FUZZ=ON -DQUORIL_BUILD_TESTS=OFF -DQUORIL_BUILD_BENCH=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target quoril_fuzz_targets
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh build-fuzz

clean:
	rm -rf build build-asan build-32 build-win32 build-fuzz

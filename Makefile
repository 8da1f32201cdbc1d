# The two commands of the README, and the benchmark.
JOBS ?= $(shell nproc)

.PHONY: run test bench build clean

build:
	@scripts/deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS) --target saveeditor

run: build
	build/saveeditor

test:
	@scripts/deps
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DSAVEEDITOR_SANITIZE=ON -DSAVEEDITOR_TESTS=ON >/dev/null
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

clean:
	rm -rf build

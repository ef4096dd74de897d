# The two set-up commands (run as root on a fresh Debian 12 machine):
#   make run    install what is missing, build a Release build, start the server
#   make test   install what is missing, build the tests with sanitizers, run them all
.PHONY: run build test bench deps deps-test clean

JOBS ?= $(shell nproc)

deps:
	scripts/install-deps.sh build

deps-test:
	scripts/install-deps.sh test

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target drillwise-server

run: build
	build/bin/drillwise-server

test: deps-test
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRILLWISE_TESTS=ON -DDRILLWISE_SANITIZE=ON -DDRILLWISE_WERROR=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

bench: deps-test
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRILLWISE_BENCH=ON
	cmake --build build-bench -j $(JOBS)

clean:
	rm -rf build build-test build-bench

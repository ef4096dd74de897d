# The two set-up commands (run as root on a fresh Debian 12 machine):
#   make run      install what is missing, build a Release build, then open the desktop
#                 window when a display is there (DISPLAY or WAYLAND_DISPLAY), else
#                 start the server alone
#   make test     install what is missing, build the tests with sanitizers, run them all
#   make package  build the Debian package (build-package/drillwise_<version>_<arch>.deb)
.PHONY: run run-server run-desktop build build-desktop package test bench deps deps-desktop deps-package deps-test clean

JOBS ?= $(shell nproc)

deps:
	scripts/install-deps.sh build

deps-desktop:
	scripts/install-deps.sh desktop

deps-package:
	scripts/install-deps.sh package

deps-test:
	scripts/install-deps.sh test

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target drillwise-server

build-desktop: deps-desktop
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target drillwise-server Drillwise

run:
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then $(MAKE) run-desktop; else $(MAKE) run-server; fi

run-server: build
	build/bin/drillwise-server

run-desktop: build-desktop
	build/bin/Drillwise

# The package gets a build folder of its own, configured afresh every time: a cache left
# by another tree (a copied one) or another configuration never leaks into it.
package: deps-package
	cmake --fresh -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build-package -j $(JOBS) --target drillwise-server Drillwise drillwise_icons
	cd build-package && cpack -G DEB

test: deps-test
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRILLWISE_TESTS=ON -DDRILLWISE_SANITIZE=ON -DDRILLWISE_WERROR=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

bench: deps-test
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRILLWISE_BENCH=ON
	cmake --build build-bench -j $(JOBS)

clean:
	rm -rf build build-test build-bench build-package

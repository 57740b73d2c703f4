# Front door: `make demo` runs plotdesk on a built-in default, `make test` runs the tests.
.PHONY: demo test tsan build bench fault clean bootstrap package package-check

# Compiler cache entries keyed on paths relative to the checkout, so a fresh
# clone (as CI makes) reuses what an earlier build of the same sources left.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake --preset release
	cmake --build --preset release

demo: build
	scripts/demo

test: bootstrap
	cmake --preset test
	cmake --build --preset test
	PLOTDESK_LOOPBACK_ONLY=1 ctest --preset test --no-tests=error
	cmake --preset tsan
	cmake --build --preset tsan
	PLOTDESK_LOOPBACK_ONLY=1 ctest --preset tsan --no-tests=error
	$(MAKE) package-check

# The Debian package from its own release tree (installed under /usr).
package: bootstrap
	cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DPLOTDESK_TESTS=OFF -DPLOTDESK_BENCH=OFF
	cmake --build build/package
	cd build/package && cpack -G DEB
	@ls build/package/plotdesk_*.deb

# Builds the package and checks its contents; skipped where dpkg-deb is missing.
package-check:
	@if command -v dpkg-deb >/dev/null; then \
	  $(MAKE) package && packaging/check_package.sh build/package; \
	else echo "package-check: skipped (no dpkg-deb)"; fi

bench: build
	bench/run
	bench/hostile_run

# The long fault-injection run (50 random kills) on the release build.
fault: build
	tests/fault/fault_suite.sh --long build/release/app/plotdesk build/release/tools/machine_sim/plotdesk-machine

clean:
	rm -rf build

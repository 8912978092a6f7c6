# Two entry points for a fresh Debian machine:
#   make run   installs what is needed, builds and starts the program
#   make test  installs what is needed, builds and runs every test
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: run install-desktop test test-asan test-tsan bootstrap build build-asan build-tsan bench fuzz format clean

bootstrap:
	@bash scripts/bootstrap

$(BUILD)/build.ninja: | bootstrap
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: bootstrap $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/penwick

# The program, its desktop entry and icon for this user (~/.local).
install-desktop: build
	bash scripts/install-desktop $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer;
# benchmarks and the Qt program are not needed there.
$(ASAN_BUILD)/build.ninja: | bootstrap
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DPENWICK_SANITIZE=address,undefined -DPENWICK_BENCH=OFF -DPENWICK_GUI=OFF

build-asan: bootstrap $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# And under ThreadSanitizer, now that procedures run on threads of their own.
$(TSAN_BUILD)/build.ninja: | bootstrap
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPENWICK_SANITIZE=thread -DPENWICK_BENCH=OFF -DPENWICK_GUI=OFF

build-tsan: bootstrap $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)

test-tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/core_bench

# libFuzzer targets need clang.
fuzz: bootstrap
	CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPENWICK_FUZZ=ON -DPENWICK_TESTS=OFF -DPENWICK_BENCH=OFF -DPENWICK_GUI=OFF
	cmake --build build-fuzz -j $(JOBS)

format:
	find app runtime tools tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz

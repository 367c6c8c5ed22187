# Set-up, build, run and test in one step each, on a fresh Debian 12 machine.
#   make run                   build and start with the simulated bench (--debug)
#   make run ARGS=             build and start for real instruments (addresses typed in the window)
#   make test                  build and run every test
#   make test-asan             the same under AddressSanitizer + UndefinedBehaviorSanitizer
#   make test-tsan             the tests that cross threads, under ThreadSanitizer (THREAD_TESTS)
#   make test-repeat           the tests that talk over sockets, run xmu-ctl or drive the window, REPEAT times each
#   make format                format every C++ file with the committed .clang-format
#   make format-check          fail when a C++ file is not formatted
#   make markdown-check        fail when a Markdown file no longer reads as meant (also a test)
#   make package               build, then the Debian package build/xmu-control_<version>_<arch>.deb
#   make property [SEQUENCES=20000]  the safety property test over many more sequences than CI runs
#   make man [PAGE=xmu-ctl]    read a manual page of the build (xmu-control, xmu-ctl, xmu-bench-sim)
#   make soak [SOAK_MINUTES=60]  sweeps against xmu-bench-sim with faults injected; memory, threads,
#                              files and link logs checked at the end (not part of make test)
#   make fuzz [FUZZ_SECONDS=30]  build the fuzz targets (clang, libFuzzer, ASan + UBSan), run each that long
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
ARGS ?= --debug
CLANG_FORMAT ?= clang-format-14
REPEAT ?= 10
PAGE ?= xmu-ctl
FUZZ_SECONDS ?= 30
SOAK_MINUTES ?= 60
SEQUENCES ?= 20000
# Links over loopback, the bench simulator in its own process and the window's controllers: where
# a race would hide, so CI runs them many times.
RACE_TESTS := ^(core_exchange_threads_test|core_link_test|core_fault_proxy_test|core_model_test|core_bench_sim_test|cli_process_test|cli_stop_signal_test|e2e_.*|gui_.*controller.*|gui_connection_test|gui_command_line_test|gui_preset_temperature_firmware_test|gui_mainwindow_test|gui_safe_state_test|gui_sweep_test|gui_sensor_test|gui_never_frozen_test|gui_message_log_test)$$
# The fault matrices mostly wait out answer time-outs: they run apart, more at a time.
MATRIX_TESTS := ^(cli|gui)_fault_matrix_
MATRIX_JOBS ?= 4
# Exchanges on the instruments' threads, links, the simulator, the controllers and the window
# waiting on them, xmu-ctl's too (cli_process_test runs it under the sanitizer as a process): run
# under ThreadSanitizer. (The fault matrices are too slow under it.)
THREAD_TESTS := ^(core_exchange_threads_test|core_debug_bench_test|core_link_test|core_fault_proxy_test|core_model_test|e2e_.*|gui_.*controller.*|gui_connection_test|gui_safe_state_test|gui_sweep_test|gui_mainwindow_test|gui_sensor_test|gui_never_frozen_test)$$
TSAN_OPTIONS_ALL := suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: deps configure build run test test-repeat test-asan test-tsan bench clean format format-check markdown-check package man fuzz soak property

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/xmu-control $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -E '$(MATRIX_TESTS)'
	cd $(BUILD) && ctest --output-on-failure -j $(MATRIX_JOBS) -R '$(MATRIX_TESTS)'

test-repeat: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --repeat until-fail:$(REPEAT) -R '$(RACE_TESTS)'

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DXMU_SANITIZE=ON -DXMU_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -E '$(MATRIX_TESTS)'
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(MATRIX_JOBS) -R '$(MATRIX_TESTS)'

# Only the programs of the selected tests are built (each test is named as its program; they bring
# xmu-control, xmu-ctl and xmu-bench-sim along). -O1 keeps both the build and the runs short.
# tests/tsan.supp names Qt's own code only; tests/support/tsan tells the sanitizer the orderings
# Qt makes out of its sight (queued calls, QThread::wait).
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	  -DXMU_TSAN=ON -DXMU_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target \
	  $$(cd $(TSAN_BUILD) && ctest -N -R '$(THREAD_TESTS)' | sed -n 's/^ *Test *#[0-9]*: *//p')
	cd $(TSAN_BUILD) && TSAN_OPTIONS="$(TSAN_OPTIONS_ALL)" \
	  ctest --output-on-failure -j $(JOBS) -R '$(THREAD_TESTS)'

# Seeded random sequences of actions, operator events and faults (see the test's comment); a
# failing sequence is printed with its seed, and XMU_PROPERTY_SEED=<seed> replays it alone.
property: configure
	cmake --build $(BUILD) -j $(JOBS) --target core_safety_property_test
	cd $(BUILD) && XMU_PROPERTY_SEQUENCES=$(SEQUENCES) tests/core_safety_property_test

package: build
	cd $(BUILD) && cpack -G DEB

# The pages are made when the build is configured.
man:
	test -f $(BUILD)/packaging/man/$(PAGE).1 || $(MAKE) configure
	man -l $(BUILD)/packaging/man/$(PAGE).1

soak: configure
	cmake --build $(BUILD) -j $(JOBS) --target xmu-soak
	$(BUILD)/tests/xmu-soak --minutes $(SOAK_MINUTES)

# Every reader and the simulator's SCPI server side under libFuzzer, two targets at a time.
fuzz: deps
	FUZZ_JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz

format: deps
	git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) -i

format-check: deps
	git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) --dry-run --Werror

markdown-check: deps
	python3 scripts/check-markdown.py

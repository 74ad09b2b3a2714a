override define help
make                       build the boot image around the built-in kernel
make KERNEL=vmlinux.bin    compress a raw kernel and build the boot image
make PAYLOAD=kernel.lzma   build the boot image around a ready .lzma stream

make run                   build the image and boot it on the emulated board
make run-linux             build a small Linux kernel and boot that
make bench                 count the instructions, bytes and stack of a boot (Linux, or KERNEL=)
make test                  run all tests, or only those that GTEST_FILTER='Decoder.*' names
make fuzz                  fuzz the decoder for FUZZ_SECONDS ($(FUZZ_SECONDS))
make lint                  check the formatting and the shell scripts
make clean                 remove all that was built

O=DIR                      where everything is written ($(O))
CROSS_COMPILE=PREFIX       the toolchain ($(CROSS_COMPILE))
HOSTCXX=COMPILER           the compiler for the board and the tests ($(HOSTCXX))
WERROR=1                   make warnings errors
VANDREL_NO_INSTALL=1       neither look for packages nor install them
endef

# A firmware build that calls this one passes on all of its own variables, by whatever name. So
# every variable that the help does not offer is set with `override`.
O = build
CROSS_COMPILE ?= mips-linux-gnu-
HOSTCXX ?= g++
FUZZ_SECONDS = 600
export CROSS_COMPILE

.PHONY: image run run-linux linux-image bench test fuzz lint clean help packages remove-image tools
override .DEFAULT_GOAL = image
.DELETE_ON_ERROR:
MAKEFLAGS += --no-builtin-rules --no-print-directory

# A caller that exports MAKECMDGOALS puts its own goals in the place of ours.
override goals := $(if $(filter default,$(origin MAKECMDGOALS)),$(MAKECMDGOALS))

# O is part of every target's name, so neither make nor the shell may find a meaning in it.
override special := \# $$ % & ' ( ) * : ; < = > ? [ \ ] ` { | } "
ifneq ($(words x$(value O)x)$(strip $(foreach c,$(special),$(findstring $c,$(value O)))),1)
$(error O= holds a blank or one of $(special); choose a plainer folder name)
endif
ifeq ($(filter-out -% ~%,$(O)),)
$(error O= is empty or begins with - or ~; give the folder's full path)
endif

override work := $(O)/vandrel-work
override target := $(work)/target
override stage := $(work)/stage
override host := $(work)/host
override linux := $(work)/linux/vmlinux.bin
override outputs := loader.debug.elf loader.bin loader.elf

override warnings := -Wall -Wextra -Wshadow $(if $(WERROR),-Werror)

# Runs a command that ends in its output's name, so that the output appears whole or not at all.
override define produce
@mkdir -p $(@D)
@$1 $@.part && mv $@.part $@
endef
override compile = -I. -pipe $(warnings) $< -o

# Writes down a compiler's name and version, and the warning flags. The file changes only when one
# of them does, and then takes every object with it.
override define note_compiler
@mkdir -p $(@D)
@{ echo $1 $(warnings); $1 --version; } >$@.part
@if cmp -s $@.part $@; then rm $@.part; else mv $@.part $@; fi
endef

help:
	@:$(info $(help))

ifneq ($(filter clean,$(goals)),)
.NOTPARALLEL:
endif
clean:
	rm -rf $(work) $(addprefix $(O)/,$(outputs))

# ---- Packages: each goal installs what it needs, and a plain build installs nothing

override toolchain_packages := xz-utils
override toolchain_packages += $(if $(filter mips-linux-gnu-,$(CROSS_COMPILE)),g++-mips-linux-gnu)
override run_packages := $(toolchain_packages) g++ libunicorn-dev libelf-dev
override run-linux_packages := $(run_packages) linux-source flex bison bc
override bench_packages = $(if $(INPUT_ORIGIN),$(run_packages),$(run-linux_packages))
override fuzz_packages := xz-utils clang libclang-rt-dev liblzma-dev
override test_packages := $(run-linux_packages) $(fuzz_packages) libgtest-dev libgmock-dev
override lint_packages := clang-format shellcheck
override installing_goals := $(filter run run-linux bench fuzz test lint,$(goals))
override packages = $(sort $(foreach goal,$(installing_goals),$($(goal)_packages)))

packages:
	@scripts/install-packages.sh $(if $(VANDREL_NO_INSTALL),,$(packages))

# ---- The loader

override target_flags := -EB -mabi=32 -march=mips32r2 -mtune=24kc -msoft-float
override target_flags += -mno-abicalls -fno-pic -G0
# Branch-likely saves instructions but not time, and the 74Kc is slow at it.
override target_flags += -mno-branch-likely

override loader_flags := $(target_flags) -std=c++20 -gdwarf-4 -ffreestanding
override loader_flags += -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
override loader_flags += -fno-stack-protector -mno-check-zero-division
# The linker script orders the variables by their sections, and packs the routines without gaps.
override loader_flags += -fdata-sections -ffunction-sections

# The decode loop is compiled for speed, and all else for size. Left alone, GCC lifts constants out
# of loops and then has to save registers to hold them. Curbing that gains 20 bytes of code and 16
# of stack in the decoder, and 28 and 16 in the rest.
override tuning := -Os -fno-move-loop-invariants
$(target)/decompress/decode.o: private override tuning := -O2 -fira-loop-pressure

override objects_of = $(patsubst %,$2/%.o,$(basename $1))
override console_objects := $(call objects_of,$(sort $(wildcard console/*.cpp)),$(target))
override loader_sources := boot/startup.S $(sort $(wildcard boot/*.cpp decompress/*.cpp))
override loader_objects := $(call objects_of,$(loader_sources),$(target)) $(console_objects)
override link := $(CROSS_COMPILE)ld -EB $(if $(WERROR),--fatal-warnings)

$(target)/compiler: tools
	$(call note_compiler,$(CROSS_COMPILE)g++)

# Every header counts for every object. Generated dependencies would name their targets by one
# spelling of O, and be lost without a word under another.
override loader_headers := $(wildcard boot/*.h console/*.h decompress/*.h)
override target_inputs := $(loader_headers) Makefile $(target)/compiler

$(target)/%.o: %.cpp $(target_inputs)
	$(call produce,$(CROSS_COMPILE)g++ $(loader_flags) $(tuning) -c $(compile))

$(target)/%.o: %.S $(target_inputs)
	$(call produce,$(CROSS_COMPILE)g++ $(target_flags) -gdwarf-4 -c $(compile))

$(target)/%.lds: %.lds.S $(target_inputs)
	$(call produce,$(CROSS_COMPILE)g++ -E -P -undef $(compile))

# ---- The kernel

override builtin_kernel := $(target)/board/builtin_kernel

$(builtin_kernel).elf: $(builtin_kernel).lds $(builtin_kernel).o $(console_objects)
	$(call produce,$(link) -T $^ -o)

$(builtin_kernel).bin: $(builtin_kernel).elf
	$(call produce,$(CROSS_COMPILE)objcopy -O binary $<)

# Where the user named an input, if anywhere. The command line shuts out the environment.
override origins := $(origin KERNEL) $(origin PAYLOAD)
override INPUT_ORIGIN := $(firstword $(filter command,$(origins)) $(filter environment,$(origins)))
override input = $(if $(filter $(INPUT_ORIGIN),$(origin $1)),$(value $1))

# The user's file names reach the scripts through the environment only, and unexpanded.
override KERNEL := $(call input,KERNEL)
override PAYLOAD := $(call input,PAYLOAD)
export KERNEL PAYLOAD INPUT_ORIGIN

ifeq ($(INPUT_ORIGIN),)
override KERNEL := $(builtin_kernel).bin
$(stage)/payload.lzma: $(builtin_kernel).bin
endif

# ---- The image
#
# No time stamp can tell whether the input is still the same. So every build removes the old
# image, makes a new one on an empty stage, and moves it into place when it is complete.

remove-image:
	@scripts/remove-image.sh $(stage) $(addprefix $(O)/,$(outputs))

# In this order, since installing can fail too.
tools: remove-image packages
	@scripts/check-tools.sh

$(stage)/payload.lzma: tools
	@scripts/pack-payload.sh $@

$(stage)/payload.o: boot/payload.S $(stage)/payload.lzma
	@$(CROSS_COMPILE)g++ $(target_flags) -pipe -DPAYLOAD_FILE='"$(stage)/payload.lzma"' -c $< -o $@

$(stage)/loader.debug.elf: $(target)/boot/loader.lds $(loader_objects) $(stage)/payload.o
	@$(link) --orphan-handling=error -T $^ -o $@

$(stage)/loader.bin: $(stage)/loader.debug.elf
	@$(CROSS_COMPILE)objcopy -O binary $< $@

# objcopy makes its symbols' names of the path that it is given, so that must be bare.
$(stage)/loader.bin.o: $(stage)/loader.bin
	@objcopy=$$(realpath -s "$$(command -v $(CROSS_COMPILE)objcopy)") && cd $(@D) && \
	"$$objcopy" -I binary -O elf32-tradbigmips -B mips \
		--rename-section .data=.text,alloc,load,readonly,code,contents $(<F) $(@F)

# Where ld defaults to the GNU hash style, it says so in the ELF header's ABI version.
$(stage)/loader.elf: $(target)/boot/wrap.lds $(stage)/loader.bin.o
	@$(link) -z max-page-size=0x1000 --hash-style=sysv -T $^ -o $@

image: $(stage)/loader.elf
	@mv $(addprefix $(stage)/,$(outputs)) $(O)
	@scripts/summarize.sh $(O) $(stage)/payload.lzma $(builtin_kernel).bin

# An output may be named as a goal, however its folder is spelt.
override output_goals := $(filter $(outputs) $(addprefix %/,$(outputs)),$(goals))
override output_goals += $(addprefix $(O)/,$(outputs))
override resolved = $(or $(realpath $1),$(abspath $1))
ifneq ($(filter-out $(call resolved,$(O)),$(foreach f,$(dir $(output_goals)),$(call resolved,$f))),)
$(error the image is built in $(O); name that folder in the goal, or the goal's folder as O=)
endif
.PHONY: $(output_goals)
$(output_goals): image

# ---- The board

override host_flags := -std=c++20 -O2
override board_objects := $(addprefix $(host)/board/,board.o firmware.o image.o)
override board_libraries := -lunicorn -lelf

$(host)/compiler: packages
	$(call note_compiler,$(HOSTCXX))

$(host)/%.o: %.cpp $(wildcard board/*.h tests/support/*.h) Makefile $(host)/compiler
	@echo "Compiling $<"
	$(call produce,$(HOSTCXX) $(host_flags) -c $(compile))

$(host)/run $(host)/bench: $(host)/%: $(host)/board/%.o $(board_objects)
	$(call produce,$(HOSTCXX) $^ $(board_libraries) -o)

run: image $(host)/run
	@$(host)/run $(O)

$(linux): scripts/build-linux.sh scripts/linux.config | packages
	@mkdir -p $(@D)
	@scripts/build-linux.sh $@

# In a folder of its own, so that it never takes the place of the user's image.
linux-image: $(linux)
	@$(MAKE) image O=$(<D) KERNEL=$< PAYLOAD= VANDREL_NO_INSTALL=1

run-linux: linux-image $(host)/run
	@$(host)/run $(dir $(linux))

bench: $(if $(INPUT_ORIGIN),image,linux-image) $(host)/bench
	@$(host)/bench $(if $(INPUT_ORIGIN),$(O),$(dir $(linux)))

# ---- Tests

override test_sources := $(sort $(wildcard tests/*_test.cpp tests/support/*.cpp))

$(host)/tests/all: $(call objects_of,$(test_sources),$(host)) $(board_objects)
	$(call produce,$(HOSTCXX) $^ $(board_libraries) -llzma -lgmock -lgtest_main -lgtest -pthread -o)

override fuzzer := $(host)/tests/decoder_fuzzer
override fuzzer_flags := $(host_flags) -g -fsanitize=fuzzer,address,undefined
override fuzzer_flags += -fno-sanitize-recover=all

$(fuzzer): tests/decoder_fuzzer.cpp $(wildcard decompress/*.cpp) $(loader_headers) Makefile | packages
	@echo "Compiling $<"
	$(call produce,clang++ $(fuzzer_flags) $(warnings) -I. $(filter %.cpp,$^) -llzma -o)

test: $(host)/tests/all $(if $(GTEST_FILTER),,$(fuzzer)) $(linux)
	@rm -rf $(work)/scratch
ifeq ($(GTEST_FILTER),)
	scripts/fuzz.sh $(fuzzer) $(work)/scratch/fuzz -seed=1 -use_cmp=0 -runs=30000
endif
	VANDREL_SCRATCH=$(work)/scratch VANDREL_LINUX=$(linux) $(host)/tests/all

fuzz: $(fuzzer)
	scripts/fuzz.sh $(fuzzer) $(work)/fuzz -max_total_time=$(FUZZ_SECONDS)

lint: | packages
	find boot console decompress board tests -name '*.cpp' -o -name '*.h' | \
		xargs clang-format --dry-run --Werror
	shellcheck --external-sources scripts/*.sh .ci/run

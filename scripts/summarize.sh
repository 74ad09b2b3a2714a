#!/usr/bin/env bash
# Says what a finished image holds, and how much memory it needs.
#
# Usage: CROSS_COMPILE=PREFIX KERNEL=FILE PAYLOAD=FILE INPUT_ORIGIN=WORD \
#        summarize.sh FOLDER PACKED BUILTIN_KERNEL
source scripts/common.sh

folder=$1
packed=$2
builtin_kernel=$3

workspace=0x$("${CROSS_COMPILE}nm" "$folder/loader.debug.elf" |
    sed -n 's/.*\(.\{8\}\) . model_workspace$/\1/p')
properties=$(properties_of "$packed")
lc=$((properties % 9))
lp=$((properties / 9 % 5))
memory=$(memory_map "$workspace - KSEG0_BASE + MODEL_FIXED_SIZE + (LITERAL_CODER_SIZE << ($lc + $lp))")
payload_size=$(wc -c <"$packed")
input=$KERNEL$PAYLOAD

if [[ $input == "$builtin_kernel" ]]; then
    echo "Built $folder/loader.elf with the built-in test kernel"
else
    echo "Built $folder/loader.elf with ${input@Q}$(origin_note)"
fi
printf '  %-8s %9d bytes%s\n' \
    kernel "$(unpacked_size_of "$packed")" "" \
    payload "$payload_size" "" \
    loader $(($(wc -c <"$folder/loader.bin") - payload_size)) "" \
    memory "$memory" ": the device needs $(((memory + 0xFFFFF) >> 20)) MiB or more"

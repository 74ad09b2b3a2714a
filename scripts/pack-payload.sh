#!/usr/bin/env bash
# Makes the payload from a raw kernel or a ready .lzma stream, and refuses what could not boot.
#
# Usage: CROSS_COMPILE=PREFIX KERNEL=FILE PAYLOAD=FILE pack-payload.sh OUTPUT
source scripts/common.sh

output=$1
room=$(memory_map KERNEL_ROOM)
header_size=13
open_size=18446744073709551615

unset XZ_DEFAULTS XZ_OPT

# copy_input FILE COPY: all that follows looks at the copy, which can't change under it.
copy_input() {
    [[ -r $1 && ! -d $1 ]] || refuse "${1@Q} is missing or not a readable file; check the path"
    cat <"$1" >"$2"
}

# check_kernel_size NAME SIZE
check_kernel_size() {
    (($2 > 0)) || refuse "the kernel in ${1@Q} is empty; build the kernel first"
    (($2 <= room)) ||
        refuse "the kernel in ${1@Q} is too large for its room of $room bytes; make it smaller"
}

# little_endian VALUE BYTES
little_endian() {
    local i
    for ((i = 0; i < $2; i++)); do
        printf '%b' "\\0$(printf %o $(($1 >> 8 * i & 255)))"
    done
}

write_size() {
    little_endian "$1" 8 | dd of="$output" bs=1 seek=5 conv=notrunc status=none
}

pack_kernel() {
    local kernel=$output.kernel size
    copy_input "$KERNEL" "$kernel"
    size=$(wc -c <"$kernel")
    check_kernel_size "$KERNEL" "$size"
    if printf '\177ELF' | cmp -s -n 4 - "$kernel"; then
        refuse "${KERNEL@Q} is an ELF file; make a raw kernel of it with: ${CROSS_COMPILE}objcopy -O binary ${KERNEL@Q} vmlinux.bin"
    fi

    # lp and pb of 2 follow the four bytes of a MIPS instruction. The window spans the room.
    xz --format=lzma --lzma1=preset=9,dict=32MiB,lc=1,lp=2,pb=2 <"$kernel" >"$output"
    write_size "$size"
}

# Decodes the stream as the loader will: with the whole room for a window, whatever the header
# says, and no eye for what follows the end marker.
decode_output() {
    {
        head -c 1 "$output"
        little_endian $((32 << 20)) 4
        tail -c +6 "$output" || true # xz may well stop reading early
    } | xz --decompress --format=lzma --single-stream 2>/dev/null
}

take_payload() {
    local size
    copy_input "$PAYLOAD" "$output"
    (($(wc -c <"$output") >= header_size)) ||
        refuse "${PAYLOAD@Q} is shorter than the $header_size bytes of a .lzma header; give a whole stream"
    (($(properties_of "$output") < 225)) ||
        refuse "${PAYLOAD@Q} is no .lzma stream (its properties byte is 225 or more); make it with xz --format=lzma"

    if [[ $(header_field "$output" 5 8) == "$open_size" ]]; then
        # Cutting xz off past the room makes it fail, but then the size is what is wrong.
        size=$(decode_output | head -c $((room + 1)) | wc -c) || ((size > room)) ||
            refuse "${PAYLOAD@Q} leaves its size open and does not decode; pack it again, or give the raw kernel as KERNEL="
        check_kernel_size "$PAYLOAD" "$size"
        write_size "$size"
    elif (($(unpacked_size_of "$output") > room)); then
        refuse "the header of ${PAYLOAD@Q} gives a size too large for the kernel's room of $room bytes; pack a smaller kernel"
    elif (($(unpacked_size_of "$output") == 0)); then
        echo "warning: the header of ${PAYLOAD@Q} gives a size of 0, so no kernel will start; if it is a raw kernel, give it as KERNEL=" >&2
    fi
}

if [[ -n $KERNEL && -n $PAYLOAD ]]; then
    refuse "both KERNEL= and PAYLOAD= are set; give only one of them"
elif [[ -n $KERNEL ]]; then
    pack_kernel
elif [[ -n $PAYLOAD ]]; then
    take_payload
else
    refuse "KERNEL= or PAYLOAD= is set but empty; name a file, or leave it out for the built-in kernel"
fi

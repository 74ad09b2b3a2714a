#!/usr/bin/env bash
# Makes the payload from a raw kernel or a ready .lzma stream, and refuses what could not boot.
#
# Usage: CROSS_COMPILE=PREFIX KERNEL=FILE PAYLOAD=FILE INPUT_ORIGIN=WORD pack-payload.sh OUTPUT
source scripts/common.sh

output=$1
input=$KERNEL$PAYLOAD
name=${input@Q}$(origin_note)

# The input is copied to one of the first two, so that it can't change while it is checked.
kernel=$output.kernel
stream=$output.stream
unpacked=$output.unpacked
complaint=$output.complaint

room=$(memory_map KERNEL_ROOM)
header_size=13
open_size=-1 # all bits set

unset XZ_DEFAULTS XZ_OPT

size_of() {
    wc -c <"$1"
}

# ---- Streams

# little_endian VALUE BYTES
little_endian() {
    local i
    for ((i = 0; i < $2; i++)); do
        printf '%b' "\\0$(printf %o $(($1 >> 8 * i & 255)))"
    done
}

write_size() {
    little_endian "$1" 8 | dd of="$stream" bs=1 seek=5 conv=notrunc status=none
}

# stated_size STREAM
stated_size() {
    if (($(header_field "$1" 5 8) == open_size)); then
        echo "$open_size"
    else
        unpacked_size_of "$1"
    fi
}

# unpack_to STREAM SIZE: decodes as the loader will, with the whole room for a window and no eye for
# what follows the stream's end. xz is cut off, and so fails, just past the room.
unpack_to() {
    {
        head -c 1 "$1"
        little_endian $((32 << 20)) 4
        little_endian "$2" 8
        tail -c +$((header_size + 1)) "$1" 2>/dev/null || true # xz may well stop reading early
    } | LC_ALL=C xz --decompress --format=lzma --single-stream 2>"$complaint" |
        head -c $((room + 1)) >"$unpacked"
}

# unpack STREAM: an end marker tells the true size. Without one, it must end where its header says.
unpack() {
    unpack_to "$1" "$open_size" || unpack_to "$1" "$(stated_size "$1")"
}

# is_stream FILE: a raw kernel may begin with anything, so only decoding can tell. A run of zeros
# decodes too, but no encoder begins its data with one.
is_stream() {
    (($(size_of "$1") >= header_size + 5)) &&
        (($(header_field "$1" $((header_size + 1)) 4) != 0)) &&
        { unpack "$1" || (($(size_of "$unpacked") > room)); }
}

# ---- Checks

# refuse_other_kinds FILE SUBJECT
refuse_other_kinds() {
    local kind cure
    case $(od -An -N 6 -t x1 <"$1" | tr -d ' ') in
    7f454c46*) kind="an ELF file" cure="${CROSS_COMPILE}objcopy -O binary vmlinux vmlinux.bin" ;;
    1f8b08*) kind="a gzip file" cure="gzip -d" ;;
    fd377a585a00) kind="an xz file" cure="xz -d" ;;
    425a68*) kind="a bzip2 file" cure="bzip2 -d" ;;
    28b52ffd* | 502a4d18*) kind="a zstd file" cure="zstd -d" ;;
    27051956*) kind="a kernel behind a firmware's image header" cure="tail -c +65" ;;
    *) return 0 ;;
    esac
    refuse "$2 is $kind; take the raw kernel out of it ($cure), and give that as KERNEL="
}

# check_kernel FILE SUBJECT
check_kernel() {
    refuse_other_kinds "$1" "$2"
    [[ -s $1 ]] || refuse "$2 is empty; build the kernel first"
    ! is_stream "$1" || refuse "$2 is a .lzma stream, not a raw kernel; give that stream as PAYLOAD="
    (($(size_of "$1") <= room)) ||
        refuse "$2 is too large for the kernel's room of $room bytes; make the kernel smaller"
}

# refuse_stream FAULT: a raw kernel that is taken for a stream can show any of these faults.
refuse_stream() {
    refuse "$name $1; pack it again with xz --format=lzma, or give the raw kernel as KERNEL="
}

# refuse_undecodable STATED_SIZE: says what stopped xz.
refuse_undecodable() {
    local size
    size=$(size_of "$unpacked")
    if [[ $(<"$complaint") == *"Unexpected end of input"* ]]; then
        (($1 > size)) || refuse_stream "is cut short"
        refuse_stream "is cut short, or the size in its header is too large: it ends after $size of $1 bytes"
    fi
    (($1 != size)) || refuse_stream "does not end after $size bytes: the size in its header is too small, or it is damaged"
    refuse_stream "is damaged: decoding fails after $size bytes"
}

# ---- The two kinds of input

copy_input() {
    local place=
    [[ $input == /* ]] || place=" in ${PWD@Q}"
    [[ -r $input && ! -d $input ]] ||
        refuse "$name is missing or not a readable file$place; check the path"
    cat <"$input" >"$1"
}

pack_kernel() {
    copy_input "$kernel"
    check_kernel "$kernel" "$name"

    # lp and pb of 2 follow the four bytes of a MIPS instruction. The window spans the room.
    xz --format=lzma --lzma1=preset=9,dict=32MiB,lc=1,lp=2,pb=2 <"$kernel" >"$stream"
    write_size "$(size_of "$kernel")"
}

take_payload() {
    local properties stated size
    copy_input "$stream"
    refuse_other_kinds "$stream" "$name"
    (($(size_of "$stream") >= header_size)) ||
        refuse_stream "is shorter than the $header_size bytes of a .lzma header"

    properties=$(properties_of "$stream")
    stated=$(stated_size "$stream")
    ((properties < 225)) || refuse_stream "is no .lzma stream: its properties byte is 225 or more"
    [[ $(header_field "$stream" "$header_size" 1) != [1-9]* ]] ||
        refuse_stream "is no .lzma stream, or is damaged: its data does not begin with 0"
    ((stated != 0)) || refuse_stream "has a size of 0 in its header"
    ((stated <= room)) ||
        refuse_stream "has a size in its header that is too large for the kernel's room of $room bytes"

    if ((properties % 9 + properties / 9 % 5 > 4)); then
        ((stated != open_size)) ||
            refuse_stream "leaves its size open, and xz can't decode lc + lp above 4 to find it"
        echo "warning: $name was not checked, as xz can't decode lc + lp above 4; make run checks it, given the same PAYLOAD=" >&2
        return
    fi

    unpack "$stream" || (($(size_of "$unpacked") > room)) || refuse_undecodable "$stated"
    mv "$unpacked" "$kernel"
    check_kernel "$kernel" "what $name decodes to"

    size=$(size_of "$kernel")
    if ((stated == open_size)); then
        write_size "$size"
    elif ((stated != size)); then
        refuse_stream "has the wrong size in its header: it says $stated bytes, and decodes to $size"
    fi
}

if [[ -n $KERNEL && -n $PAYLOAD ]]; then
    refuse "both KERNEL= and PAYLOAD= are set$(origin_note); give only one of them"
elif [[ -n $KERNEL ]]; then
    pack_kernel
elif [[ -n $PAYLOAD ]]; then
    take_payload
else
    refuse "KERNEL= or PAYLOAD= is set but empty$(origin_note); name a file, or leave it out for the built-in kernel"
fi
mv "$stream" "$output"

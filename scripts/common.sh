# What the scripts share. They run in the project's top folder.
# shellcheck shell=bash
set -euo pipefail
shopt -s inherit_errexit

# Ends the build with one line.
refuse() {
    printf 'error: %s\n' "$*" >&2
    exit 1
}

# For a message about the input, which the user may not know to have given.
origin_note() {
    [[ $INPUT_ORIGIN != environment ]] || printf ' (from the environment)'
}

# memory_map EXPRESSION: its value, with the names of boot/memory_map.h.
memory_map() {
    local expanded
    expanded=$("${CROSS_COMPILE}g++" -E -P -x assembler-with-cpp -imacros boot/memory_map.h - <<<"$1")
    echo $((expanded))
}

# header_field FILE OFFSET SIZE: an unsigned number from a .lzma header.
header_field() {
    od -An --endian=little -j "$2" -N "$3" -t "u$3" <"$1" | tr -d ' '
}

properties_of() {
    header_field "$1" 0 1
}

# The half of the size field that the loader goes by.
unpacked_size_of() {
    header_field "$1" 5 4
}

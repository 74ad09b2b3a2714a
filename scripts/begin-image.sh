#!/usr/bin/env bash
# The first step of every image build. It removes the previous image, so that a build that fails
# leaves none that could be taken for its own, and sees that the tools are there.
#
# Usage: CROSS_COMPILE=PREFIX KERNEL=FILE PAYLOAD=FILE begin-image.sh STAGE OUTPUT...
source scripts/common.sh

stage=$1
shift

for input in "$KERNEL" "$PAYLOAD"; do
    for output in "$@" "$stage"/*; do
        if [[ $input -ef $output ]]; then
            refuse "${input@Q} is a file that this build overwrites; copy it elsewhere first"
        fi
    done
done

rm -rf "$stage" "$@"
mkdir -p "$stage"

for tool in g++ ld nm objcopy; do
    command -v "$CROSS_COMPILE$tool" >/dev/null ||
        refuse "$CROSS_COMPILE$tool not found; install g++-mips-linux-gnu, or set CROSS_COMPILE= to your toolchain's prefix"
done
command -v xz >/dev/null || refuse "xz not found; install xz-utils"

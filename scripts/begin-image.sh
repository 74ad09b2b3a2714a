#!/usr/bin/env bash
# The first step of every image build. It removes the previous image, so that a build that fails
# leaves none that could be taken for its own, and sees that the tools are there.
#
# Usage: CROSS_COMPILE=PREFIX KERNEL=FILE PAYLOAD=FILE begin-image.sh STAGE OUTPUT...
source scripts/common.sh

stage=$1
shift

spared=
for output in "$@" "$stage"/*; do
    if [[ $output -ef $KERNEL || $output -ef $PAYLOAD ]]; then
        spared=$output
    else
        rm -f "$output"
    fi
done
[[ -z $spared ]] || refuse "$spared is the input, but the build writes there; copy it elsewhere first"

mkdir -p "$stage"

for tool in g++ ld nm objcopy; do
    command -v "$CROSS_COMPILE$tool" >/dev/null ||
        refuse "$CROSS_COMPILE$tool not found; install g++-mips-linux-gnu, or set CROSS_COMPILE= to your toolchain's prefix"
done
command -v xz >/dev/null || refuse "xz not found; install xz-utils"

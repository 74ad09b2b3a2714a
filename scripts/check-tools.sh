#!/usr/bin/env bash
# Sees that the tools for an image are there.
#
# Usage: CROSS_COMPILE=PREFIX check-tools.sh
source scripts/common.sh

for tool in g++ ld nm objcopy; do
    command -v "$CROSS_COMPILE$tool" >/dev/null ||
        refuse "$CROSS_COMPILE$tool not found; install g++-mips-linux-gnu, or set CROSS_COMPILE= to your toolchain's prefix"
done
command -v xz >/dev/null || refuse "xz not found; install xz-utils"

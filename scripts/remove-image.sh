#!/usr/bin/env bash
# The first step of every image build. It removes the previous image, so that a build that fails
# leaves none that could be taken for its own.
#
# Usage: KERNEL=FILE PAYLOAD=FILE INPUT_ORIGIN=WORD remove-image.sh STAGE OUTPUT...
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
[[ -z $spared ]] ||
    refuse "$spared is the input$(origin_note), but the build writes there; copy it elsewhere first"

mkdir -p "$stage"

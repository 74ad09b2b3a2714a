#!/usr/bin/env bash
# Runs the decoder's fuzzer from a few sound streams. Its corpus and its findings go into FOLDER.
#
# Usage: fuzz.sh FUZZER FOLDER [LIBFUZZER_OPTION...]
source scripts/common.sh

fuzzer=$1
folder=$2
shift 2

mkdir -p "$folder/corpus"
for properties in lc=1,lp=2,pb=2 lc=3,lp=0,pb=0 lc=0,lp=4,pb=4; do
    for count in 1 40 400; do
        seq -f 'line %g' "$count" |
            xz --format=lzma --lzma1="$properties" >"$folder/corpus/seed-$properties-$count"
    done
done

"$fuzzer" -verbosity=0 -print_funcs=0 -print_final_stats=1 -max_len=2048 -timeout=10 \
    -artifact_prefix="$folder/" "$@" "$folder/corpus"

#!/usr/bin/env bash
# Builds a small Linux kernel from Debian's linux-source package, as a real
# payload for the tests and the benchmark.
#
# Usage: CROSS_COMPILE=PREFIX build-linux.sh OUTPUT
source scripts/common.sh

output=$1
log=$output.log

tarball=$(printf '%s\n' /usr/src/linux-source-*.tar.xz | sort --version-sort | tail -n 1)
[[ -f $tarball ]] || refuse "no Linux source in /usr/src; install the package linux-source"

# Linux is built in another folder.
if [[ $CROSS_COMPILE == [!/]*/* ]]; then
    CROSS_COMPILE=$PWD/$CROSS_COMPILE
fi

# The source tree takes 1.5 GB, so it stays only as long as the build.
tree=$(realpath "$output.tree")
[[ $tree != *[\ :]* ]] ||
    refuse "Linux can't be built under a path with a blank or a colon; choose another folder with O="
rm -rf "$tree"
mkdir -p "$tree/tmp"
trap 'rm -rf "$tree"' EXIT
: >"$log"

# Linux's make gets none of our variables (O= means something to it, too), and
# fixed stamps and paths, so that the same source gives the same kernel.
linux_make() {
    env -i PATH="$PATH" TMPDIR="$tree/tmp" \
        make -C "$tree" -j "$(nproc)" ARCH=mips CROSS_COMPILE="$CROSS_COMPILE" \
        KCPPFLAGS="-ffile-prefix-map=$tree=." \
        KBUILD_BUILD_USER=vandrel KBUILD_BUILD_HOST=vandrel KBUILD_BUILD_VERSION=1 \
        KBUILD_BUILD_TIMESTAMP='Thu Jan  1 00:00:00 UTC 1970' "$@" >>"$log" 2>&1 || {
        tail -n 20 "$log" >&2
        refuse "Linux did not build; the whole log is in $log"
    }
}

echo "Linux: unpacking $tarball (the kernel is built once, then reused)"
tar -xf "$tarball" -C "$tree" --strip-components=1

echo "Linux: configuring"
linux_make tinyconfig
cat scripts/linux.config >>"$tree/.config"
linux_make olddefconfig

echo "Linux: compiling, which takes a few minutes; progress goes to $log"
linux_make vmlinux.bin

mv "$tree/arch/mips/boot/vmlinux.bin" "$output"
echo "Linux: built $output"

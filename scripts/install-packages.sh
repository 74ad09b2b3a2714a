#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing.
#
# Usage: install-packages.sh [PACKAGE...]
source scripts/common.sh

(($# > 0)) || exit 0

if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
    refuse "this is not a Debian system; install its equivalents of these packages, then run make again with VANDREL_NO_INSTALL=1 added: $*"
fi

missing=()
for package in "$@"; do
    if [[ $(dpkg-query --show --showformat='${db:Status-Status}' "$package" 2>/dev/null) != installed* ]]; then
        missing+=("$package")
    fi
done
((${#missing[@]} > 0)) || exit 0

as_root=()
if ((EUID != 0)); then
    command -v sudo >/dev/null || refuse "sudo not found; as root, run: apt-get install ${missing[*]}"
    as_root=(sudo)
fi

echo "Installing ${missing[*]}"
"${as_root[@]}" apt-get -qq update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -qq install --no-install-recommends "${missing[@]}"

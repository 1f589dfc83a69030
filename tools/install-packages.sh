#!/usr/bin/env bash
# Installs the system packages a make target needs, those that are missing
# (checked with dpkg first): as root directly, otherwise through sudo when
# there is one.
#
#   bash tools/install-packages.sh [demo|test|bench|fuzz|ci]...   (default: test)
set -euo pipefail

declare -A needs=(
  [demo]="build-essential cmake ninja-build libsqlite3-dev sqlite3 locales"
  [test]="build-essential cmake ninja-build libsqlite3-dev sqlite3 locales libgtest-dev libgmock-dev btrfs-progs"
  [bench]="build-essential cmake ninja-build libsqlite3-dev sqlite3 locales libbenchmark-dev"
  [fuzz]="build-essential cmake ninja-build libsqlite3-dev sqlite3 locales clang"
  [ci]="clang-format"
)

packages=()
for target in "${@:-test}"; do
  if [ -z "${needs[$target]+set}" ]; then
    echo "install-packages: unknown target '$target' (demo, test, bench, fuzz, ci)" >&2
    exit 2
  fi
  read -r -a list <<<"${needs[$target]}"
  packages+=("${list[@]}")
done

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
readarray -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Please install these packages (as root): ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}"

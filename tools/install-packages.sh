#!/usr/bin/env bash
# Installs the system packages the build needs, those that are missing (checked
# with dpkg first): as root directly, otherwise through sudo when there is one.
set -euo pipefail

packages=(build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
          libsqlite3-dev sqlite3 locales clang)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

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

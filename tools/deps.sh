#!/usr/bin/env bash
# Installs the Debian packages the build needs, and those named on the command line, when any
# is missing: deps.sh [PACKAGE...]
set -euo pipefail
pkgs=(build-essential g++ cmake ninja-build pkg-config libsqlite3-dev libfreetype-dev libcairo2-dev
      fonts-dejavu-core fonts-dejavu-extra libgtest-dev libgmock-dev libbenchmark-dev zbar-tools "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs everything needed to build, run and test XMU Control on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev libqt5svg5-dev qtbase5-dev-tools
  libqwt-qt5-dev libqt5opengl5-dev
  libyaml-cpp-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  xvfb x11-utils imagemagick locales
  clang-format-14 git
  clang-14 libclang-rt-14-dev
  librsvg2-bin dpkg-dev file
  desktop-file-utils appstream lintian xauth
  python3 python3-pyvisa python3-pyvisa-py
  cmark python3-yaml
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A comma-decimal locale, so the tests can prove that numbers never follow the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  fi
fi

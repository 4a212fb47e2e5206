#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs every Debian package that building, testing and running the jukebox needs.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n qt6-qpa-plugins
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-x gstreamer1.0-alsa
  libfluidsynth-dev timgm6mb-soundfont
  libarchive-dev libtag1-dev libicu-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-ipafont-gothic xvfb xauth x11-utils imagemagick
  zip unzip gcab sox
)
packages+=(desktop-file-utils appstream libxml2-utils shared-mime-info dpkg-dev xdg-utils)  # checks of the desktop entries, metainfo, MIME type and default opener; building the Debian package
packages+=(trayer xdotool libxcb1-dev python3-xlib)  # a notification area under Xvfb for the tray test, clicking its icon, the test's minimise, closing a window as its close box does
packages+=(dbus-daemon playerctl)  # a private session bus (dbus-run-session) and an MPRIS client for the MPRIS tests
packages+=(clang-format)  # CI checks the C++ sources against .clang-format
packages+=(lintian man-db)  # the Debian package checked as a distribution would; the man pages rendered
packages+=(qt6-wayland weston libglib2.0-bin)  # native Wayland windows, the headless compositor of the Wayland test, gdbus for the StatusNotifierItem test
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

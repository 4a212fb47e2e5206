#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPack builds the Debian package; unpacked into a scratch root it holds every file under /usr,
# and its control fields name the package, the version, the shared libraries found by
# dpkg-shlibdeps and the run-time packages the programs load (GStreamer plugins, a SoundFont,
# Qt's Wayland plugin), apt can install it, its changelog names its version, and lintian finds
# nothing in it that is not overridden with a reason.
# usage: check_deb.sh BUILD_DIR SOURCE_DIR "PROGRAMS" HAS_DEMO VERSION [HARDENED]
# A build made without the hardening flags (the sanitizer build) is not judged on them.
set -u
build=$1 source=$2 programs=$3 has_demo=$4 version=$5 hardened=${6:-ON}
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v $tool >/dev/null; then
    echo "SKIP: $tool is not installed (dpkg-dev builds Debian packages)" >&2
    exit 77
  fi
done
. "$(dirname "$0")/expected_files.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
debs=("$scratch"/out/tovela_"$version"_*.deb)
[ -f "${debs[0]}" ] || { echo "no tovela_${version}_*.deb made:"; ls "$scratch/out"; cat "$scratch/log"; exit 1; }
deb=${debs[0]}
fail=0
dpkg-deb -x "$deb" "$scratch/root" || exit 1
check_tree "$scratch/root/usr" "$source" "$programs" "$has_demo" || fail=1
[ "$(ls "$scratch/root")" = usr ] || { echo "files outside /usr: $(ls "$scratch/root")"; fail=1; }
[ "$(dpkg-deb -f "$deb" Package)" = tovela ] || { echo "Package: $(dpkg-deb -f "$deb" Package)"; fail=1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "Version: $(dpkg-deb -f "$deb" Version)"; fail=1; }
depends=$(dpkg-deb -f "$deb" Depends)
libraries=(libc6)
case " $programs " in *" tovela "*) libraries+=(libqt6widgets6 libgstreamer1.0-0 libfluidsynth libarchive libtag) ;; esac
for need in "${libraries[@]}" 'gstreamer1.0-plugins-base' 'gstreamer1.0-plugins-good' 'gstreamer1.0-plugins-bad' \
            'gstreamer1.0-plugins-ugly' 'gstreamer1.0-libav' 'gstreamer1.0-x' \
            'gstreamer1.0-alsa | gstreamer1.0-pulseaudio' 'timgm6mb-soundfont | fluid-soundfont-gm' \
            'qt6-wayland'; do
  case ", $depends," in *", $need"*) ;; *) echo "Depends lacks $need: $depends"; fail=1 ;; esac
done
recommends=$(dpkg-deb -f "$deb" Recommends)
case ", $depends," in *qt6-qpa-plugins*) echo "Depends names qt6-qpa-plugins (VNC and touch only): $depends"; fail=1 ;; esac
for need in fonts-ipafont-gothic qt6-translations-l10n xdg-utils; do
  case "$recommends" in *"$need"*) ;; *) echo "Recommends lacks $need: $recommends"; fail=1 ;; esac
done
# apt resolves every dependency by name (a misspelt or missing package fails here); the run-time
# packages are installed on a machine set up by scripts/setup.sh, so no package list is needed.
if command -v apt-get >/dev/null; then
  out=$(apt-get -s install "$deb" 2>&1)
  grep -q '^Inst tovela ' <<<"$out" || { echo "apt-get cannot install the package:"; echo "$out"; fail=1; }
fi
changelog=$(zcat "$scratch/root/usr/share/doc/tovela/changelog.gz" 2>/dev/null | head -1)
case "$changelog" in "tovela ($version) "*) ;; *) echo "changelog.gz begins '$changelog', not version $version"; fail=1 ;; esac
if command -v lintian >/dev/null; then
  lintian --display-info "$deb" >"$scratch/lintian" 2>&1 || { echo "lintian did not run:"; cat "$scratch/lintian"; fail=1; }
  skip='^$'
  case "$hardened" in ON | on | 1 | TRUE | true) ;; *) skip=': hardening-' ;; esac
  ! grep '^[EWI]: ' "$scratch/lintian" | grep -vq -- "$skip" || { echo "lintian:"; cat "$scratch/lintian"; fail=1; }
else
  echo "lintian is not installed: the package's lint is left to CI"
fi
exit $fail

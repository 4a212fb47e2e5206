# SPDX-License-Identifier: MIT
# What "cmake --install" puts where, and the Debian package built from it by CPack.
#   cmake --build build && cmake --install build --prefix /usr/local
#   cd build && cpack -G DEB      -> tovela_<version>_<arch>.deb
# Installed, the jukebox finds its data at <exe dir>/../share/tovela (help, picture, demo).
include_guard(GLOBAL)
include(GNUInstallDirs)

set(TOVELA_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tovela)
set(TOVELA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(TOVELA_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources)

# The programs. A part of the tree may be left out of the build (TOVELA_SKIP_DIRS), so each is
# installed when it exists; mirusuke lives in a folder of its own.
foreach(program tovela hensuke mirusuke tovela-play tovela-rcp2mid)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # A stripped install (the package) also drops the compiler's notes, as Debian's own
    # packages do.
    if(CMAKE_OBJCOPY)
      install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
    endif()
  endif()
endforeach()

# Data of the jukebox: help pages, the character picture, the demo cassette with its songs.
install(DIRECTORY ${TOVELA_RESOURCES_DIR}/help/ DESTINATION ${TOVELA_INSTALL_DATA_DIR}/help)
install(FILES ${TOVELA_RESOURCES_DIR}/ponkichi/ponkichi.bmp ${TOVELA_RESOURCES_DIR}/ponkichi/ponkichi.png
        DESTINATION ${TOVELA_INSTALL_DATA_DIR})
if(TARGET tovela-install-demo)
  get_property(demo_dir GLOBAL PROPERTY TOVELA_DEMO_DIR)
  get_property(demo_cassette GLOBAL PROPERTY TOVELA_INSTALL_DEMO_CASSETTE)
  install(DIRECTORY ${demo_dir}/ DESTINATION ${TOVELA_INSTALL_DATA_DIR}/demo PATTERN "*.cas" EXCLUDE)
  install(FILES ${demo_cassette} DESTINATION ${TOVELA_INSTALL_DATA_DIR}/demo)
endif()

# Desktop integration: icon theme, menu entries, the cassette file type, AppStream, man pages.
set(TOVELA_ICON_SIZES 16 22 24 32 48 64 128 256)
foreach(size IN LISTS TOVELA_ICON_SIZES)
  install(FILES ${TOVELA_RESOURCES_DIR}/icons/tovela-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tovela.png)
endforeach()
install(FILES ${TOVELA_RESOURCES_DIR}/icons/tovela.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${TOVELA_PACKAGING_DIR}/tovela.desktop ${TOVELA_PACKAGING_DIR}/hensuke.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TOVELA_PACKAGING_DIR}/tovela-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME tovela.xml)
install(FILES ${TOVELA_PACKAGING_DIR}/io.github.tovela.tovela.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Man pages (English in man1, Japanese in ja/man1) and the changelog, compressed as Debian
# wants them: gzip -9 without a name or a time stamp, so the package is reproducible.
set(TOVELA_MAN_PAGES tovela hensuke mirusuke tovela-play tovela-rcp2mid)
set(TOVELA_DOC_BUILD_DIR ${CMAKE_BINARY_DIR}/packaging)
set(compressed_docs "")
function(tovela_gzip source output)
  add_custom_command(
    OUTPUT ${output}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
    COMMAND gzip -9nf ${output}
    DEPENDS ${source}
    VERBATIM)
  set(compressed_docs ${compressed_docs} ${output}.gz PARENT_SCOPE)
endfunction()
foreach(page IN LISTS TOVELA_MAN_PAGES)
  tovela_gzip(${TOVELA_PACKAGING_DIR}/man/${page}.1 ${TOVELA_DOC_BUILD_DIR}/man/man1/${page}.1)
  tovela_gzip(${TOVELA_PACKAGING_DIR}/man/ja/${page}.1 ${TOVELA_DOC_BUILD_DIR}/man/ja/man1/${page}.1)
  install(FILES ${TOVELA_DOC_BUILD_DIR}/man/man1/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${TOVELA_DOC_BUILD_DIR}/man/ja/man1/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
endforeach()
tovela_gzip(${TOVELA_PACKAGING_DIR}/debian/changelog ${TOVELA_DOC_BUILD_DIR}/doc/changelog)
add_custom_target(tovela-docs ALL DEPENDS ${compressed_docs})
# The licence and the history, where Debian keeps them for every package.
set(TOVELA_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tovela)
install(FILES ${TOVELA_PACKAGING_DIR}/debian/copyright ${TOVELA_DOC_BUILD_DIR}/doc/changelog.gz
        DESTINATION ${TOVELA_INSTALL_DOC_DIR})
# What lintian reports and is meant so, each with its reason.
install(FILES ${TOVELA_PACKAGING_DIR}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME tovela)

# The Debian package. dpkg-shlibdeps (dpkg-dev) adds the shared libraries the programs link;
# Depends adds what they load at run time: GStreamer plugins (waylandsink, for the picture of a
# movie on Wayland, is in -bad), a General MIDI SoundFont, Qt's Wayland platform plugin (the X11
# one comes with libqt6gui6). Help and "open with" need xdg-open. The icon, menu and MIME caches
# are refreshed by dpkg's own triggers.
set(TOVELA_PACKAGE_MAINTAINER "TOVELA developers <tovela@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovela)
set(CPACK_PACKAGE_VENDOR "TOVELA")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cassette jukebox that resumes where it stopped")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVELA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "TOVELA treats a playlist as a cassette tape: a cassette file lists songs with
their titles and the place where play stopped, and opening it plays on from
there. It plays MIDI and Recomposer sequences through a General MIDI
SoundFont, WAV, MP3, WMA, CD tracks and movies, also songs packed in LZH, ZIP,
CAB and RAR archives. It keeps a history of five cassettes, saves
automatically with a recovery copy, has undo and a tray menu.
.
The package also holds hensuke, which makes a cassette's song paths relative
so it moves together with its songs, and mirusuke, a small display of the
song in play. The user interface is Japanese.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libfluidsynth is loaded when the first MIDI song plays, so dpkg-shlibdeps does not see it:
# its package is named after its soname (libfluidsynth.so.3 -> libfluidsynth3).
get_property(fluidsynth_soname GLOBAL PROPERTY TOVELA_FLUIDSYNTH_SONAME)
string(REGEX REPLACE "^(lib[^.]+)\\.so\\.([0-9]+)$" "\\1\\2" fluidsynth_package "${fluidsynth_soname}")
if(NOT fluidsynth_package OR fluidsynth_package STREQUAL fluidsynth_soname)
  set(fluidsynth_package "libfluidsynth3")
endif()
# libarchive likewise, when the first archive is read (libarchive.so.13 -> libarchive13).
get_property(libarchive_soname GLOBAL PROPERTY TOVELA_LIBARCHIVE_SONAME)
string(REGEX REPLACE "^(lib[^.]+)\\.so\\.([0-9]+)$" "\\1\\2" libarchive_package "${libarchive_soname}")
if(NOT libarchive_package OR libarchive_package STREQUAL libarchive_soname)
  set(libarchive_package "libarchive13")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "${fluidsynth_package}, ${libarchive_package}, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-ugly, gstreamer1.0-libav, gstreamer1.0-x, gstreamer1.0-alsa | gstreamer1.0-pulseaudio, timgm6mb-soundfont | fluid-soundfont-gm, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fluid-soundfont-gm")
include(CPack)

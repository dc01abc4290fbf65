# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: man pages, software-centre metadata and the package's own
# documents, then CPack's DEB generator over every install rule.
#   scripts/package  (or: cmake --build build --target package)
# writes build/pelloran_VERSION_ARCH.deb, installing under /usr.

set(PELLORAN_ID invalid.pelloran.Pelloran)  # the menu entry's file name and the metainfo id
set(PELLORAN_MAINTAINER "The Pelloran developers <${PELLORAN_SUPPORT_EMAIL}>")
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)

find_program(PELLORAN_GZIP gzip REQUIRED)

# Man pages and the changelog are gzipped as Debian expects: best compression, no
# name or time stamp inside, so the same sources give the same bytes.
set(gzipped)
function(pelloran_gzip source name)
    configure_file(${source} ${packaging_out}/${name} @ONLY)
    add_custom_command(
        OUTPUT ${packaging_out}/${name}.gz
        COMMAND ${PELLORAN_GZIP} -9nkf ${name}
        WORKING_DIRECTORY ${packaging_out}
        DEPENDS ${packaging_out}/${name}
        VERBATIM)
    set(gzipped ${gzipped} ${packaging_out}/${name}.gz PARENT_SCOPE)
endfunction()
pelloran_gzip(${PROJECT_SOURCE_DIR}/man/pelloran.1.in pelloran.1)
pelloran_gzip(${PROJECT_SOURCE_DIR}/man/pelloran-convert.1.in pelloran-convert.1)
pelloran_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog)
add_custom_target(packaging_files ALL DEPENDS ${gzipped})

# The home page, where the build names one (PELLORAN_HOME_PAGE is empty by default):
# then the metadata and the copyright file name no page at all.
set(PELLORAN_METAINFO_HOME_PAGE "")
set(PELLORAN_COPYRIGHT_SOURCE "")
if(PELLORAN_HOME_PAGE)
    set(PELLORAN_METAINFO_HOME_PAGE "\n  <url type=\"homepage\">${PELLORAN_HOME_PAGE}</url>")
    set(PELLORAN_COPYRIGHT_SOURCE "\nSource: ${PELLORAN_HOME_PAGE}")
endif()
# Where the software centre fetches the screenshots (the README's, docs/*.png): the
# build's setting, else the home page's docs folder, else a placeholder address.
if(PELLORAN_SCREENSHOT_BASE)
elseif(PELLORAN_HOME_PAGE)
    set(PELLORAN_SCREENSHOT_BASE "${PELLORAN_HOME_PAGE}/docs")
else()
    set(PELLORAN_SCREENSHOT_BASE "https://pelloran.invalid/docs")
endif()
configure_file(${PROJECT_SOURCE_DIR}/data/${PELLORAN_ID}.metainfo.xml.in
    ${packaging_out}/${PELLORAN_ID}.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${packaging_out}/copyright @ONLY)

install(FILES ${packaging_out}/pelloran.1.gz ${packaging_out}/pelloran-convert.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_out}/${PELLORAN_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging_out}/copyright ${packaging_out}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pelloran)

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME pelloran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${PELLORAN_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # pelloran_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELLORAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(PELLORAN_HOME_PAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PELLORAN_HOME_PAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "convert MP3 files into M4R ringtones
Pelloran turns MP3 files into M4R ringtones (AAC audio, one channel, in an
MP4 container) in batches, keeping each input's own bit rate or using one
constant rate, into one folder or beside each original.

Each ringtone is a section of its song, at most 40 seconds (the iPhone
limit) with a fade-out: the song's best part, found by the program (its
most repeated loud passage, the chorus), or a part chosen on the song's
waveform. The sections can be brought to the same loudness.

The window collects files and folders in a list and shows each conversion's
progress; pelloran-convert does the same from a terminal, several files at
once. Both run ffmpeg once per file and read bit rates with ExifTool.")
# The shared libraries the programs link are worked out by dpkg-shlibdeps; the
# tools are run as programs, so they are named here, and so are the font the window
# is laid out for (Liberation Sans, in Arial's metrics), a proportional default font
# for the boxes, tool tips and dialogs (without it fontconfig's "sans-serif" can be
# Liberation Mono), and xdg-open, which "Open Folder" runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ffmpeg, libimage-exiftool-perl, fonts-liberation2 | fonts-liberation, fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)

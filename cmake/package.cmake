# The man pages, and the Debian package made by CPack (scripts/package.sh builds it).

# Man pages are installed compressed, as Debian's policy wants them (-n: no name or time inside,
# so that a rebuild gives the same bytes).
set(PICTAVO_MAN_PAGES pictavo.1 pictavo-convert.1)
set(man_gz)
foreach(page IN LISTS PICTAVO_MAN_PAGES)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/man/${page} > ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}
    COMMENT "Compressing the man page ${page}")
  list(APPEND man_gz ${gz})
endforeach()
add_custom_target(pictavo-man-pages ALL DEPENDS ${man_gz})
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(PICTAVO_MAINTAINER "Pictavo <dev@pictavo.invalid>" CACHE STRING
    "The package's maintainer, \"Name <address>\"")

# What Debian puts beside every package's files: the copyright, and the changelog, compressed
# (named as a native package's, its version having no Debian revision).
set(PICTAVO_YEAR 2026)
configure_file(${PROJECT_SOURCE_DIR}/docs/debian/copyright.in
               ${PROJECT_BINARY_DIR}/package/copyright @ONLY)
set(PICTAVO_RELEASE_DATE "Sun, 13 Dec 2026 00:00:00 +0000")  # as the AppStream release says
configure_file(${PROJECT_SOURCE_DIR}/docs/debian/changelog.in
               ${PROJECT_BINARY_DIR}/package/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/changelog.gz
  COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/package/changelog.Debian
          > ${PROJECT_BINARY_DIR}/package/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/package/changelog.Debian)
add_custom_target(pictavo-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/package/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/package/copyright
              ${PROJECT_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pictavo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pictavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PICTAVO_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch image converter and resizer")
# Lines of the description stay under 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Pictavo converts a list of image files to JPEG, BMP, GIF, TIFF or PNG at
a chosen size: a preset, a width and height in pixels or percent, or one
side with the aspect ratio kept. The EXIF information of each picture can
be carried over. It reads JPEG, PNG, GIF, BMP, TIFF, ICO, WebP and
HEIF/HEIC files.
.
The package holds the window program pictavo, whose texts are Simplified
Chinese, and pictavo-convert, the same conversion on the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PICTAVO_MAINTAINER})
# The libraries the programs link, as dpkg-shlibdeps finds them in the binaries; and Qt's
# translations, which the window loads at run time from files no binary links, so that Qt's own
# buttons and dialogs speak Chinese like the window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# Without a Chinese font every text of the window is a row of boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
# The installed files are root's, whoever builds the package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Desktop integration of the installed program: the executable, its launcher entry, hicolor
# icons rendered from the one icon source (the document's own favicon), AppStream metadata,
# and the Debian package built from all of it with CPack.

set(APP_ID ru.listorik.app)
set(ICON_SOURCE ${CMAKE_SOURCE_DIR}/ui/public/favicon.svg)
set(ICON_SIZES 16 24 32 48 64 128 256)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

set(ICON_OUT ${CMAKE_BINARY_DIR}/icons/hicolor)
set(ICON_FILES)
foreach(size IN LISTS ICON_SIZES)
  set(png ${ICON_OUT}/${size}x${size}/apps/${APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_OUT}/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --format=png --output=${png} ${ICON_SOURCE}
    DEPENDS ${ICON_SOURCE}
    COMMENT "Rendering the ${size}px icon"
    VERBATIM)
  list(APPEND ICON_FILES ${png})
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/data/${APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/data/${APP_ID}.metainfo.xml @ONLY)

# Debian wants its changelog compressed without a timestamp, so the package builds the same
# bytes every time; a package without a Debian revision is a native one, whose changelog is
# changelog.gz.
configure_file(${CMAKE_SOURCE_DIR}/data/changelog ${CMAKE_BINARY_DIR}/data/changelog @ONLY)
set(CHANGELOG_GZ ${CMAKE_BINARY_DIR}/data/changelog.gz)
add_custom_command(
  OUTPUT ${CHANGELOG_GZ}
  COMMAND ${GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/data/changelog > ${CHANGELOG_GZ}
  DEPENDS ${CMAKE_BINARY_DIR}/data/changelog
  VERBATIM)

configure_file(${CMAKE_SOURCE_DIR}/data/listorik.1 ${CMAKE_BINARY_DIR}/data/listorik.1 @ONLY)
set(MANPAGE_GZ ${CMAKE_BINARY_DIR}/data/listorik.1.gz)
add_custom_command(
  OUTPUT ${MANPAGE_GZ}
  COMMAND ${GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/data/listorik.1 > ${MANPAGE_GZ}
  DEPENDS ${CMAKE_BINARY_DIR}/data/listorik.1
  VERBATIM)

add_custom_target(desktop_files ALL DEPENDS ${ICON_FILES} ${CHANGELOG_GZ} ${MANPAGE_GZ})

install(TARGETS listorik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/${APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/data/${APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS ICON_SIZES)
  install(FILES ${ICON_OUT}/${size}x${size}/apps/${APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${ICON_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${APP_ID}.svg)
install(FILES ${MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright ${CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/listorik)

# ---- Debian package: build/listorik_<version>_<arch>.deb ----------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME listorik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Листорик")
set(CPACK_PACKAGE_CONTACT "Листорик maintainers <maintainers@listorik.ru>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notes with checklists and tags, also as desktop widgets")
set(CPACK_PACKAGE_DESCRIPTION
    "Listorik keeps short plain-text notes written in a light Markdown\n\
dialect: headings, checklists, tags and fields that are copied with one\n\
click. Notes are listed, searched and filtered by tag in a panel that\n\
lives in the notification area, and any note can be put on the desktop\n\
as a small frameless widget. The interface is in Russian.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${PACKAGE_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://listorik.ru/")
# Library dependencies are read from the executable by dpkg-shlibdeps, not listed by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The colour-scheme and wallpaper keys the program reads come from these schemas.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gsettings-desktop-schemas")
include(CPack)

# `make package`: a Debian package of what ZamrelInstall installs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zamrel-player)
# CPack keeps only three parts of the version unless it is given in full.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Zamrel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, fast player for one audio or video file at a time")
# Lines of the long description kept short, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION "Zamrel player plays one audio or video file at a time, chosen in an open
dialog, with Play, Pause and Stop buttons. Video plays in a window of its own.
The user interface is Slovak.")
set(CPACK_PACKAGE_CONTACT "Zamrel <info@zamrel.example>")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.zamrel.example/)
# The libraries the program links against are found by dpkg-shlibdeps; what it loads at run time
# without linking is named here: Qt's X11 platform plugin and Slovak translation, the GStreamer
# plugins behind playbin (demuxers, decoders, the subtitles' text overlay), the mail and web
# hand-offs, bubblewrap, which starts the media helper in namespaces of its own, and a font for the
# windows' text.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
  qt6-qpa-plugins
  qt6-translations-l10n
  gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly
  gstreamer1.0-libav
  gstreamer1.0-x
  xdg-utils
  bubblewrap
  "fonts-dejavu-core | fonts-dejavu"
  "fonts-liberation2 | fonts-liberation")
# On a Wayland desktop the program runs through XWayland on the X11 platform plugin above, whether
# Qt's Wayland plugin is installed or not; the plugin is needed only where XWayland is absent.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS qt6-wayland)

# The maintainer scripts prepare GStreamer's registry on installation and whenever a package changes
# the GStreamer plugins (a trigger on their folder), and remove it with the package.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(ZAMREL_PREPARE_REGISTRY ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/zamrel-player/zamrel-prepare-registry)
pkg_get_variable(GST_PLUGINS_DIR gstreamer-1.0 pluginsdir)
foreach(script postinst postrm triggers)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${CMAKE_BINARY_DIR}/debian/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What Debian asks of every package beside the program's files, so in the package only and not in
# `make install`: the copyright file, and the changelog. The version has no Debian revision, which
# makes the package a native one, whose changelog is changelog.gz; its entry is for this version,
# dated as the AppStream description's release of it. Lintian's overrides say why what it still
# reports stays.
string(REPLACE "." "\\." zamrel_version_pattern ${PROJECT_VERSION})
set(zamrel_metainfo ${CMAKE_SOURCE_DIR}/res/${ZAMREL_APP_ID}.metainfo.xml)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zamrel_metainfo})
file(STRINGS ${zamrel_metainfo} zamrel_release REGEX "<release version=\"${zamrel_version_pattern}\"")
if(NOT zamrel_release MATCHES "date=\"([0-9]+-[0-9]+-[0-9]+)\"")
  message(FATAL_ERROR "${zamrel_metainfo} has no dated release ${PROJECT_VERSION}")
endif()
execute_process(COMMAND date --utc --rfc-email --date=${CMAKE_MATCH_1}
                OUTPUT_VARIABLE ZAMREL_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
zamrel_gzip(${CMAKE_BINARY_DIR}/debian/changelog)
add_custom_target(zamrel-debian-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME}
        COMPONENT debian EXCLUDE_FROM_ALL)
# The package holds what `make install` installs and, beside it, the component above.
set(CPACK_INSTALL_CMAKE_PROJECTS
    ${CMAKE_BINARY_DIR} ${PROJECT_NAME} ALL /
    ${CMAKE_BINARY_DIR} ${PROJECT_NAME} debian /)

include(CPack)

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
# plugins behind playbin (demuxers, decoders, the video sinks), the mail and web hand-offs, and a
# font for the windows' text.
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

include(CPack)

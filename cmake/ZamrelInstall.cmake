# Where `make install` puts the player: the program, its media helper and sound output, the tool that prepares
# GStreamer's registry for its users, its launcher entry, its icon in every size the desktop asks for,
# the AppStream description that software centres read, and its manual page (folders from
# GNUInstallDirs).
set(ZAMREL_ICON_SIZES 16 22 24 32 48 64 128 256)

install(TARGETS zamrel-player RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zamrel-media-helper RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zamrel-player)
install(TARGETS zamrel-prepare-registry RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zamrel-player)
install(TARGETS zamrel-sound-output LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zamrel-player)
install(FILES ${CMAKE_SOURCE_DIR}/res/${ZAMREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/res/${ZAMREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/res/icons/zamrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${ZAMREL_ICON_NAME}.svg)
foreach(size IN LISTS ZAMREL_ICON_SIZES)
  install(FILES ${CMAKE_SOURCE_DIR}/res/icons/hicolor/${size}x${size}/apps/${ZAMREL_ICON_NAME}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# A file compressed as Debian's tools want it: at gzip's highest level, with no name or time in the
# header, so that the same sources give the same bytes.
function(zamrel_gzip file)
  add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9nkf ${file} DEPENDS ${file} VERBATIM)
endfunction()

# The manual page, with the version and the installed names filled in.
configure_file(${CMAKE_SOURCE_DIR}/docs/zamrel-player.1.in ${CMAKE_BINARY_DIR}/docs/zamrel-player.1 @ONLY)
zamrel_gzip(${CMAKE_BINARY_DIR}/docs/zamrel-player.1)
add_custom_target(zamrel-manual-page ALL DEPENDS ${CMAKE_BINARY_DIR}/docs/zamrel-player.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/docs/zamrel-player.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

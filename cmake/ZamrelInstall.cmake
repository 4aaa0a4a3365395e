# Where `make install` puts the player: the program, its media helper, the tool that prepares
# GStreamer's registry for its users, its launcher entry, its icon in every size the desktop asks for,
# and the AppStream description that software centres read (folders from GNUInstallDirs).
set(ZAMREL_ICON_SIZES 16 22 24 32 48 64 128 256)

install(TARGETS zamrel-player RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zamrel-media-helper RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zamrel-player)
install(TARGETS zamrel-prepare-registry RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zamrel-player)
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

# Installing: the four programs, the icons, the desktop entry and the game
# file type in the usual places below the prefix; CPack makes a Debian
# package of the same (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

install(TARGETS tamberly-studio tamberly tamberly-play tamberly-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(TAMBERLY_APP_ID com.tamberly.studio)
foreach(size_and_file "32x32;icons/32x32.png" "128x128;icons/128x128.png" "256x256;icons/128x128@2x.png")
  list(GET size_and_file 0 size)
  list(GET size_and_file 1 file)
  install(FILES ${PROJECT_SOURCE_DIR}/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${TAMBERLY_APP_ID}.png)
  install(FILES ${PROJECT_SOURCE_DIR}/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/mimetypes
          RENAME application-x-tamberly-game.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${TAMBERLY_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${TAMBERLY_APP_ID}.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

set(CPACK_PACKAGE_NAME tamberly-studio)
set(CPACK_PACKAGE_VENDOR "Tamberly")
set(CPACK_PACKAGE_CONTACT "Tamberly Studio <studio@tamberly.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Editor for small 3D games built from bricks")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Dependencies from the libraries the programs link, as Debian records them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libgl1-mesa-dri")
# The desktop's menu and file types learn of the package through the usual
# triggers of desktop-file-utils, shared-mime-info and the icon theme.
set(CPACK_STRIP_FILES ON)
include(CPack)

# `make install` (cmake --install): the program, its desktop entry, its icon in the hicolor theme and its AppStream
# metainfo, under CMAKE_INSTALL_PREFIX (the Makefile's PREFIX) and below DESTDIR when that is set. The install lists
# what it wrote in the build folder's install_manifest.txt, which `make uninstall` (cmake/Uninstall.cmake) removes.

include(GNUInstallDirs)

# The program is installed stripped, as `cmake --install --strip` would: its debug symbols are most of its size and
# stay in the build's own copy, for the debugger and the failure reports made there.
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
set(TARNOVELLE_APP_ID "com.brauk.pelorquine")

install(TARGETS tarnovelle RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/data/${TARNOVELLE_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(_size 32 128 256)
  install(FILES "${PROJECT_SOURCE_DIR}/data/icons/hicolor/${_size}x${_size}/apps/${TARNOVELLE_APP_ID}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps")
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/data/${TARNOVELLE_APP_ID}.metainfo.xml.in"
               "${PROJECT_BINARY_DIR}/${TARNOVELLE_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/${TARNOVELLE_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

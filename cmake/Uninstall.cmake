# `make uninstall`: removes every file that the last `make install` from this build folder wrote, as the install's
# manifest lists them, below DESTDIR when that is set (the manifest holds the paths without it, so give the same
# DESTDIR as to the install), then the manifest. Folders are left: they may hold what other programs installed.
#
#   DESTDIR=... cmake -DMANIFEST=BUILD_DIR/install_manifest.txt -P cmake/Uninstall.cmake

if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing; `make install` from this build folder writes it")
endif()
file(STRINGS "${MANIFEST}" _installed)
foreach(_listed IN LISTS _installed)
  set(_file "$ENV{DESTDIR}${_listed}")
  if(NOT EXISTS "${_file}" AND NOT IS_SYMLINK "${_file}")
    message(STATUS "Already gone: ${_file}")
    continue()
  endif()
  message(STATUS "Removing: ${_file}")
  file(REMOVE "${_file}")
  if(EXISTS "${_file}" OR IS_SYMLINK "${_file}")
    message(FATAL_ERROR "Cannot remove ${_file}: run `make uninstall` as the user who installed (root for /usr/local)")
  endif()
endforeach()
file(REMOVE "${MANIFEST}")

# Installation and the Debian package (`make package`, CPack). Layout:
#   /opt/drillwise/bin/Drillwise, /opt/drillwise/bin/drillwise-server
#   /opt/drillwise/backend/app/<data folders>   (the server walks up from its binary to
#                                                the folder holding backend/app/templates)
#   /usr/bin/drillwise, /usr/bin/drillwise-server   (links to the two programs)
#   the desktop entry (with the drillwise:// scheme, so the sign-in return reaches the
#   application) and its icon under /usr/share.

# Everything the server reads beside its binary, relative to the source root. A new
# backend data folder is added here and nowhere else.
set(DRILLWISE_BACKEND_DATA_DIRS
  backend/app/templates
  backend/app/static
  backend/app/animations
  backend/app/page_scripts)

if(APPLE)
  return()  # the macOS bundle carries the same folders (shell/CMakeLists.txt)
endif()

set(DRILLWISE_INSTALL_DIR opt/drillwise)

install(TARGETS drillwise-server RUNTIME DESTINATION ${DRILLWISE_INSTALL_DIR}/bin)
foreach(dir ${DRILLWISE_BACKEND_DATA_DIRS})
  get_filename_component(parent ${dir} DIRECTORY)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} DESTINATION ${DRILLWISE_INSTALL_DIR}/${parent})
endforeach()

set(_links ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_links})
file(CREATE_LINK /${DRILLWISE_INSTALL_DIR}/bin/drillwise-server ${_links}/drillwise-server SYMBOLIC)
install(FILES ${_links}/drillwise-server DESTINATION usr/bin)

if(TARGET Drillwise)
  install(TARGETS Drillwise RUNTIME DESTINATION ${DRILLWISE_INSTALL_DIR}/bin)
  file(CREATE_LINK /${DRILLWISE_INSTALL_DIR}/bin/Drillwise ${_links}/drillwise SYMBOLIC)
  install(FILES ${_links}/drillwise DESTINATION usr/bin)
  install(FILES ${CMAKE_SOURCE_DIR}/shell/gtk/app.drillwise.Drillwise.desktop DESTINATION usr/share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/shell/gtk/drillwise.svg
          DESTINATION usr/share/icons/hicolor/scalable/apps)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME drillwise)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_VENDOR Drillwise)
set(CPACK_PACKAGE_CONTACT "Drillwise developers <dev@drillwise.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Study coach for coding-interview practice")
set(CPACK_PACKAGE_DESCRIPTION
  "Drillwise learns which problems you solved on NeetCode and LeetCode, gives each a\n spaced-repetition card, plans every day's reviews and shows your progress.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
# Library dependencies are read from the binaries (dpkg-shlibdeps); libcurl and
# libsecret are opened at their first use, so the binaries do not name them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libsecret-1-0")
# A session bus lets a second start hand its link to the running window; the browser
# and git serve the practice-site sync; xdg-utils opens outside links.
# desktop-file-utils registers the drillwise:// scheme with the desktop at install.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "dbus-user-session | dbus-x11, xdg-utils, desktop-file-utils, chromium | google-chrome-stable, git")
include(CPack)

# Installation and the Debian package (`make package`, CPack). Layout:
#   /opt/drillwise/bin/Drillwise, /opt/drillwise/bin/drillwise-server
#   /opt/drillwise/backend/app/<data folders>   (the server walks up from its binary to
#                                                the folder holding backend/app/templates)
#   /opt/drillwise/drillwise-installation      (marks an installed copy: the server then
#                                                keeps each user's data in the user's
#                                                own data folder)
#   /usr/bin/drillwise, /usr/bin/drillwise-server   (links to the two programs)
#   the desktop entry (with the drillwise:// scheme, so the sign-in return reaches the
#   application) and its icon under /usr/share, as SVG and as PNG at the usual sizes
#   (drawn from the SVG at build time with rsvg-convert).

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
file(WRITE ${_links}/drillwise-installation
  "An installed Drillwise: each user's data lives in that user's own data folder.\n")
install(FILES ${_links}/drillwise-installation DESTINATION ${DRILLWISE_INSTALL_DIR})
file(CREATE_LINK /${DRILLWISE_INSTALL_DIR}/bin/drillwise-server ${_links}/drillwise-server SYMBOLIC)
install(FILES ${_links}/drillwise-server DESTINATION usr/bin)

if(TARGET Drillwise)
  install(TARGETS Drillwise RUNTIME DESTINATION ${DRILLWISE_INSTALL_DIR}/bin)
  file(CREATE_LINK /${DRILLWISE_INSTALL_DIR}/bin/Drillwise ${_links}/drillwise SYMBOLIC)
  install(FILES ${_links}/drillwise DESTINATION usr/bin)
  install(FILES ${CMAKE_SOURCE_DIR}/shell/gtk/app.drillwise.Drillwise.desktop DESTINATION usr/share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/shell/gtk/drillwise.svg
          DESTINATION usr/share/icons/hicolor/scalable/apps)
  # Menus, docks and window lists that take no SVG pick a PNG of the nearest size.
  find_program(RSVG_CONVERT rsvg-convert)
  if(RSVG_CONVERT)
    set(_pngs)
    foreach(size 16 24 32 48 64 128 256 512)
      set(_png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/drillwise.png)
      add_custom_command(OUTPUT ${_png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${CMAKE_SOURCE_DIR}/shell/gtk/drillwise.svg
        DEPENDS ${CMAKE_SOURCE_DIR}/shell/gtk/drillwise.svg VERBATIM)
      install(FILES ${_png} DESTINATION usr/share/icons/hicolor/${size}x${size}/apps)
      list(APPEND _pngs ${_png})
    endforeach()
    add_custom_target(drillwise_icons ALL DEPENDS ${_pngs})
  else()
    message(STATUS "rsvg-convert (librsvg2-bin) not found: the package would ship the SVG icon only")
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME drillwise)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Drillwise)
set(CPACK_PACKAGE_CONTACT "Drillwise developers <dev@drillwise.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Study coach for coding-interview practice")
set(CPACK_PACKAGE_DESCRIPTION
  "Drillwise learns which problems you solved on NeetCode and LeetCode, gives each a\n spaced-repetition card, plans every day's reviews and shows your progress.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
# Library dependencies are read from the binaries (dpkg-shlibdeps); the server opens
# libcurl and libsecret at their first use, so its binary does not name them. The
# window links libcurl, and then dpkg-shlibdeps names it already.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET Drillwise)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libsecret-1-0")
endif()
# The browser and git serve the practice-site sync; xdg-utils opens outside links.
# desktop-file-utils registers the drillwise:// scheme with the desktop at install.
# (A later start finds the running window over a socket of its own: no session bus is
# needed.)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, desktop-file-utils, chromium | google-chrome-stable, git")
include(CPack)

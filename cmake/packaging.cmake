# Installation and packages: the three programs with their manual pages; a
# Debian package on Linux, a ZIP of the programs and the README on Windows.
include(GNUInstallDirs)

install(TARGETS tracesift tracepack traceunpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/man/tracesift.1 ${PROJECT_SOURCE_DIR}/man/tracepack.1
                ${PROJECT_SOURCE_DIR}/man/traceunpack.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME "tracetools")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "tracetools developers")
set(CPACK_PACKAGE_CONTACT "tracetools developers <tracetools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "OTDR trace tools: event analysis of SOR traces, SOR to OC3 and back")
set(CPACK_PACKAGE_DESCRIPTION
    "tracesift finds and measures the events of an OTDR trace (report line, JSON, SVG picture); "
    "tracepack puts a trace into the viewer's exchange file PSin as OC3; traceunpack turns PSin "
    "into a SOR file.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_SYSTEM_NAME "windows-x64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  # Dependencies from the programs' shared libraries (none when linked statically).
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
include(CPack)

# Installation and packages: the three programs with their manual pages; a
# Debian package on Linux, a ZIP of the programs and the README on Windows.
include(GNUInstallDirs)

install(TARGETS tracesift tracepack traceunpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
  # What Debian asks of a package beside the programs: manual pages and the
  # changelog compressed with gzip -9n (no name, no time stamp, so the same
  # sources give the same bytes), the copyright file, the lintian overrides.
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(package_files ${PROJECT_BINARY_DIR}/package-files)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${package_files}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${package_files}/changelog @ONLY)
  set(compressed_files)
  foreach(source man/tracesift.1 man/tracepack.1 man/traceunpack.1 ${package_files}/changelog)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    get_filename_component(name ${source} NAME)
    set(compressed ${package_files}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND sh -c "\"$0\" -9n <\"$1\" >\"$2\"" ${GZIP_PROGRAM} ${source} ${compressed}
                       DEPENDS ${source} VERBATIM)
    list(APPEND compressed_files ${compressed})
  endforeach()
  add_custom_target(package_files ALL DEPENDS ${compressed_files})
  list(POP_BACK compressed_files changelog)
  install(FILES ${compressed_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
  install(FILES ${package_files}/copyright ${changelog} DESTINATION ${doc_dir})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME})
endif()

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${TRACE_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_CONTACT "${TRACE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OTDR trace tools: event analysis of SOR traces, SOR to OC3 and back")
# The extended description: one paragraph, lines under 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "tracesift finds and measures the events of an OTDR trace stored as a SOR\n"
       "file and prints them as one report line, as JSON rows for many files at\n"
       "once or as an SVG picture. tracepack puts a trace into the viewer's\n"
       "exchange file PSin as OC3; traceunpack turns PSin back into a SOR file.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_SYSTEM_NAME "windows-x64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # Dependencies from the programs' shared libraries (none when linked statically).
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
include(CPack)

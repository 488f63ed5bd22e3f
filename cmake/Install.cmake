# What an administrator installs into a host's directory, the directory that
# holds the host's hostbase and hostctl libraries:
#
#   cmake --install BUILD --prefix HOST_DIR
#
# puts the module, its platform library (POSIX), certsetup and the help file
# there. The store SSL/ is not installed: the wizard makes it beside the
# module. Two components are left out of that install and asked for by name:
# sample_host (the sample host, its libraries and string table: a host to
# install into where there is none) and install_text (the package's own
# INSTALL.txt). `cmake --build BUILD --target package` makes the package:
# a .tar.gz on POSIX, a .zip on Win32, holding the host directory's files
# and INSTALL.txt.

set(seclayer_installed seclayer certsetup)
if(NOT WIN32)
  # The module, certsetup and the host's libraries bind to it at load time.
  list(APPEND seclayer_installed winplat)
endif()
install(TARGETS ${seclayer_installed}
  RUNTIME DESTINATION . COMPONENT seclayer
  LIBRARY DESTINATION . COMPONENT seclayer
  ARCHIVE DESTINATION lib COMPONENT import_libraries EXCLUDE_FROM_ALL)
install(FILES ${SECLAYER_HELP_FILE} DESTINATION . COMPONENT seclayer)

install(TARGETS sample_host hostbase hostctl
  RUNTIME DESTINATION . COMPONENT sample_host EXCLUDE_FROM_ALL
  LIBRARY DESTINATION . COMPONENT sample_host EXCLUDE_FROM_ALL
  ARCHIVE DESTINATION lib COMPONENT import_libraries EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/bin/strings.txt DESTINATION . COMPONENT sample_host
  EXCLUDE_FROM_ALL)

if(WIN32)
  set(install_text ${CMAKE_SOURCE_DIR}/packaging/INSTALL-win32.txt)
else()
  set(install_text ${CMAKE_SOURCE_DIR}/packaging/INSTALL-posix.txt)
endif()
install(FILES ${install_text} DESTINATION . RENAME INSTALL.txt COMPONENT install_text
  EXCLUDE_FROM_ALL)

# One archive of the two components, files at its top level under one
# folder named after the package.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_NAME seclayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL seclayer install_text)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_STRIP_FILES ON)
include(CPack)

# Install rules shared by every folder.
#
#   brt_install_library(TARGET [EXPORT_NAME NAME] [PKG_CONFIG FILE DESCRIPTION TEXT])
#     Installs a shared library of the project into the library folder and makes it an
#     imported target BrtAnalyzer::NAME of the CMake package (NAME defaults to the
#     target's name). With PKG_CONFIG, also writes FILE.pc for it.
#
#   brt_install_headers(HEADER...)
#     Installs public headers, given by name in the calling folder ("ksn_service.h") or
#     relative to src/ ("service/ksn_service.h"), under
#     include/brt/ with the same relative paths, together with every project header they
#     include, directly or not, so that an installed header never names a missing one.
#
# A new folder with a library of its own calls brt_install_library once and
# brt_install_headers for the headers other programs use; a folder that adds sources to
# an existing library calls only brt_install_headers.

include(GNUInstallDirs)

set(BRT_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/brt)
set(BRT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/BrtAnalyzer)
set(BRT_INSTALL_EXAMPLESDIR ${CMAKE_INSTALL_DATADIR}/brt-analyzer/examples)

# Libraries find each other beside themselves; programs find them from the program's
# folder. Relative, so that a moved or staged tree (a package) still works.
file(RELATIVE_PATH _brt_lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(BRT_PROGRAM_RPATH "$ORIGIN/${_brt_lib_from_bin}")

function(brt_install_library target)
  cmake_parse_arguments(arg "" "EXPORT_NAME;PKG_CONFIG;DESCRIPTION" "" ${ARGN})
  if(arg_EXPORT_NAME)
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${arg_EXPORT_NAME})
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${BRT_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT BrtAnalyzerTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development)
  if(arg_PKG_CONFIG)
    brt_pkg_config_file(${target} ${arg_PKG_CONFIG} "${arg_DESCRIPTION}")
  endif()
endfunction()

# FILE.pc for `target`: its own library and the project libraries it links publicly.
function(brt_pkg_config_file target file description)
  set(libs "-l${target}")
  get_target_property(linked ${target} INTERFACE_LINK_LIBRARIES)
  foreach(dependency IN LISTS linked)
    if(TARGET ${dependency})
      get_target_property(imported ${dependency} IMPORTED)
      if(NOT imported)
        string(APPEND libs " -l${dependency}")
      endif()
    endif()
  endforeach()
  set(pc ${PROJECT_BINARY_DIR}/pkgconfig/${file}.pc)
  file(WRITE ${pc} "prefix=\${pcfiledir}/../..
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${BRT_INSTALL_INCLUDEDIR}

Name: ${file}
Description: ${description}
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir}
Libs: -L\${libdir} ${libs}
")
  install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endfunction()

function(brt_install_headers)
  foreach(header IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      file(RELATIVE_PATH header ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    endif()
    _brt_install_header(${header})
  endforeach()
endfunction()

function(_brt_install_header header)
  get_property(done GLOBAL PROPERTY BRT_INSTALLED_HEADERS)
  if(header IN_LIST done)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY BRT_INSTALLED_HEADERS ${header})
  set(path ${PROJECT_SOURCE_DIR}/src/${header})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "brt_install_headers: no header src/${header}")
  endif()
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${path} DESTINATION ${BRT_INSTALL_INCLUDEDIR}/${folder} COMPONENT Development)
  # The project headers it includes ("folder/name.h"; system headers use <>).
  file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
    _brt_install_header(${included})
  endforeach()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
endfunction()

# The CMake package: find_package(BrtAnalyzer) gives the imported targets
# BrtAnalyzer::<export name> of every library installed above.
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/BrtAnalyzerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/BrtAnalyzerConfig.cmake INSTALL_DESTINATION ${BRT_INSTALL_CMAKEDIR})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BrtAnalyzerConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BrtAnalyzerConfig.cmake ${PROJECT_BINARY_DIR}/BrtAnalyzerConfigVersion.cmake
  DESTINATION ${BRT_INSTALL_CMAKEDIR} COMPONENT Development)
install(EXPORT BrtAnalyzerTargets NAMESPACE BrtAnalyzer:: DESTINATION ${BRT_INSTALL_CMAKEDIR}
  COMPONENT Development)

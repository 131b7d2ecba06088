# The Debian package: `cpack -G DEB` in a build tree makes brt-analyzer_VERSION_ARCH.deb
# from what `cmake --install` installs, under /usr. dpkg-shlibdeps (dpkg-dev) works out
# the dependencies from the programs and libraries themselves.
set(CPACK_PACKAGE_NAME brt-analyzer)
set(CPACK_PACKAGE_VENDOR "brt-analyzer developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(BRT_PACKAGE_MAINTAINER "brt-analyzer developers <maintainers@brt-analyzer.invalid>"
  CACHE STRING "the Debian package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${BRT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by PLplot at run time (the PNG, SVG and PDF devices), so no linked library
# names it and dpkg-shlibdeps cannot find it. The Python module links no libpython
# either: python/ says what it needs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS plplot-driver-cairo)
if(BRT_PYTHON_PACKAGE_DEPENDS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${BRT_PYTHON_PACKAGE_DEPENDS}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${BRT_PYTHON_PACKAGE_RECOMMENDS}")
endif()
# The summary comes first; CPack indents these lines as the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The brt-analyzer command line (live measurement of KSN acquisition units, Quorra
analysers and the Halden USB instrument, recording, offline processing, extraction,
spectra, plots and exchange formats, firmware update, simulated instruments, demo), its
libraries with their headers, CMake package and pkg-config files, the brt Python module
(numpy arrays, live runs, batch processing on Dask), the example test descriptions and
Python examples, and the test-description reference.")
include(CPack)

# Not programs: the installed tree and the Debian package as another project and a user
# meet them. Sanitizer builds are neither installed nor packaged.
if(BRT_SANITIZE STREQUAL "")
  set(script ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh)
  set(prefix ${CMAKE_BINARY_DIR}/install-test/prefix)
  set(work ${CMAKE_BINARY_DIR}/install-test)
  add_test(NAME Install.IntoAFreshPrefix COMMAND ${script} install ${CMAKE_BINARY_DIR} ${prefix})
  add_test(NAME Install.ConsumerThroughTheCMakePackage
           COMMAND ${script} cmake-package ${prefix} ${CMAKE_SOURCE_DIR} ${work}/cmake-consumer)
  add_test(NAME Install.ConsumerThroughPkgConfig
           COMMAND ${script} pkg-config ${prefix} ${CMAKE_SOURCE_DIR} ${work}/pkg-config-consumer)
  add_test(NAME Install.DemoFromTheRootFolder COMMAND ${script} demo ${prefix})
  set(installed_tests Install.ConsumerThroughTheCMakePackage Install.ConsumerThroughPkgConfig Install.DemoFromTheRootFolder)
  if(BRT_BUILD_PYTHON)
    add_test(NAME Install.PythonModuleFromTheRootFolder COMMAND ${script} python ${prefix})
    list(APPEND installed_tests Install.PythonModuleFromTheRootFolder)
  endif()
  add_test(NAME Install.Remove COMMAND ${script} remove ${work})
  set_tests_properties(Install.IntoAFreshPrefix PROPERTIES FIXTURES_SETUP installed_tree)
  set_tests_properties(${installed_tests} PROPERTIES FIXTURES_REQUIRED installed_tree)
  set_tests_properties(Install.Remove PROPERTIES FIXTURES_CLEANUP installed_tree)
  set_tests_properties(Install.IntoAFreshPrefix ${installed_tests} Install.Remove PROPERTIES LABELS plain)

  add_test(NAME Package.DebianPackageContentsAndDependencies
           COMMAND ${CMAKE_SOURCE_DIR}/tests/install/package_test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_BINARY_DIR}/package-test ${PROJECT_VERSION})
  set_tests_properties(Package.DebianPackageContentsAndDependencies PROPERTIES LABELS plain)
endif()

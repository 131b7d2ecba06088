# Not a program: the includes of src/ follow the layout's dependency rules.
add_test(NAME Layout.IncludesFollowTheDependencyRules COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-layout)
set_tests_properties(Layout.IncludesFollowTheDependencyRules PROPERTIES LABELS plain)

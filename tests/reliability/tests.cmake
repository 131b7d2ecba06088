brt_add_test(reliability LIBS brt_analyzer_ksn brt_analyzer_entitys)
add_dependencies(test_reliability brt-analyzer)
target_compile_definitions(test_reliability PRIVATE BRT_ANALYZER_PROGRAM="$<TARGET_FILE:brt-analyzer>")

brt_add_test(cli LIBS brt_analyzer_ksn brt_analyzer_entitys brt_sim brt_vector_service)
add_dependencies(test_cli brt-analyzer)
target_compile_definitions(test_cli PRIVATE BRT_ANALYZER_PROGRAM="$<TARGET_FILE:brt-analyzer>")

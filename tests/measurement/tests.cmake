brt_add_test(measurement LIBS brt_analyzer_ksn brt_analyzer_entitys THREADED)
target_sources(test_measurement PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/counting_allocator.cpp)

brt_add_test(offline LIBS brt_analyzer_ksn brt_analyzer_entitys brt_sim THREADED)
target_sources(test_offline PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/counting_allocator.cpp)

brt_add_test(drivers LIBS brt_analyzer_ksn THREADED)
target_sources(test_drivers PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/counting_allocator.cpp)

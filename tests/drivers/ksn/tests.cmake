brt_add_test(drivers_ksn LIBS brt_analyzer_ksn THREADED)
target_sources(test_drivers_ksn PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/counting_allocator.cpp)

brt_add_test(drivers_halden LIBS brt_analyzer_ksn THREADED)
target_sources(test_drivers_halden PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/counting_allocator.cpp)

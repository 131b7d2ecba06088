# THREADED: one test reads the published results from another thread.
brt_add_test(processing LIBS brt_analyzer_ksn THREADED)
target_sources(test_processing PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/counting_allocator.cpp)

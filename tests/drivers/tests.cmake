brt_add_test(drivers LIBS brt_analyzer_ksn THREADED)

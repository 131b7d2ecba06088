brt_add_test(drivers_link LIBS brt_analyzer_ksn THREADED)

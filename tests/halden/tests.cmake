brt_add_test(halden LIBS brt_analyzer_ksn THREADED)

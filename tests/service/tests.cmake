brt_add_test(service LIBS brt_analyzer_ksn THREADED)

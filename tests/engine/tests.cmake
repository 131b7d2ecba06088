brt_add_test(engine LIBS brt_analyzer_ksn THREADED)

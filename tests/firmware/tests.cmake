brt_add_test(firmware LIBS brt_analyzer_ksn brt_sim THREADED)

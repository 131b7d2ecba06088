brt_add_test(ksn_e2e LIBS brt_analyzer_ksn brt_sim THREADED)

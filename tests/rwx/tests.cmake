brt_add_test(rwx LIBS brt_analyzer_ksn brt_sim THREADED)

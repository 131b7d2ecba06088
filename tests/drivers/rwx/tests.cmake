brt_add_test(drivers_rwx LIBS brt_analyzer_ksn brt_sim THREADED)

brt_add_test(engine_sampler LIBS brt_analyzer_ksn THREADED SERIAL)

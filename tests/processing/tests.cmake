# THREADED: one test reads the published results from another thread.
brt_add_test(processing LIBS brt_analyzer_ksn THREADED)

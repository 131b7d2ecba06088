brt_add_test(boundary LIBS brt_analyzer_ksn)

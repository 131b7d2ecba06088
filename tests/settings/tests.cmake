brt_add_test(settings LIBS brt_analyzer_ksn)

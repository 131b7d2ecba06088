brt_add_test(platform LIBS brt_platform THREADED)

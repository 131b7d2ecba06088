brt_add_test(halden_sim LIBS brt_sim THREADED)

brt_add_test(sim_halden LIBS brt_sim THREADED)

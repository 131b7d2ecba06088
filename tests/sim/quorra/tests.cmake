brt_add_test(sim_quorra LIBS brt_sim THREADED)

brt_add_test(sim_machine LIBS brt_sim)

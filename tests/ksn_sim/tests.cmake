brt_add_test(ksn_sim LIBS brt_sim)

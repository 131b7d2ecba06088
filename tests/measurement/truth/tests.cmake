# Long runs of the simulated machine through the measurement model; single-threaded.
brt_add_test(measurement_truth LIBS brt_analyzer_ksn brt_analyzer_entitys brt_sim)

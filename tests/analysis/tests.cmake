brt_add_test(analysis LIBS brt_analysis brt_sim nlohmann_json::nlohmann_json)

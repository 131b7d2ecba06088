brt_add_test(output LIBS brt_output brt_analysis nlohmann_json::nlohmann_json)

# Fuzz targets (targets/NAME.cpp, each defining LLVMFuzzerTestOneInput) and their seed
# corpora (corpus/NAME/). Every build replays each corpus through a small driver that
# needs no libFuzzer, so every committed reproducer stays a regression test. With
# BRT_FUZZ (clang) each target is also a libFuzzer program, fuzz_NAME, which
# scripts/fuzz runs.
set(fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
set(fuzz_libs brt_analyzer_ksn brt_analyzer_entitys brt_vector_service)
# Targets that start threads of their own, for the ThreadSanitizer run.
set(fuzz_threaded vector_requests)
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${fuzz_dir}/targets/*.cpp)
add_library(fuzz_replay_main OBJECT ${fuzz_dir}/replay_main.cpp)
foreach(source ${fuzz_sources})
  get_filename_component(name ${source} NAME_WE)
  add_executable(fuzz_replay_${name} ${source} $<TARGET_OBJECTS:fuzz_replay_main>)
  target_include_directories(fuzz_replay_${name} PRIVATE ${fuzz_dir})
  target_link_libraries(fuzz_replay_${name} PRIVATE ${fuzz_libs})
  add_test(NAME fuzz_replay.${name} COMMAND fuzz_replay_${name} ${fuzz_dir}/corpus/${name})
  set(label plain)
  if(name IN_LIST fuzz_threaded)
    set(label threaded)
  endif()
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS ${label})
  if(BRT_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_include_directories(fuzz_${name} PRIVATE ${fuzz_dir})
    target_link_libraries(fuzz_${name} PRIVATE ${fuzz_libs})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
endforeach()

# The engine's tests, in the native build and in the browser build alike
# (cmake/Web.cmake includes this too): a toolchain's gap shows as a failing
# test. Those that need GL, the shipped assets or the C++ library's own
# float conversions are native only.
set(ENGINE_TESTS ${PROJECT_SOURCE_DIR}/tests/engine)

tamberly_gtest(json_test ${ENGINE_TESTS}/json_test.cpp)
target_link_libraries(json_test PRIVATE tamberly_engine)
if(EMSCRIPTEN)
  # Its deep nesting runs on the one stack there, as small as the smallest
  # thread stack it is tried on natively.
  target_link_options(json_test PRIVATE -sTOTAL_STACK=524288)
endif()

tamberly_gtest(clean_text_test ${ENGINE_TESTS}/clean_text_test.cpp)
target_link_libraries(clean_text_test PRIVATE tamberly_engine)

tamberly_gtest(value_rules_test ${ENGINE_TESTS}/value_rules_test.cpp)
target_link_libraries(value_rules_test PRIVATE tamberly_engine)

tamberly_gtest(normalize_map_test ${ENGINE_TESTS}/normalize_map_test.cpp)
target_link_libraries(normalize_map_test PRIVATE tamberly_engine)

tamberly_gtest(scene_graph_test ${ENGINE_TESTS}/render/scene_graph_test.cpp ${ENGINE_TESTS}/render/occlusion_test.cpp)
target_link_libraries(scene_graph_test PRIVATE tamberly_render)

tamberly_gtest(portable_math_test ${ENGINE_TESTS}/portable_math_test.cpp)
target_link_libraries(portable_math_test PRIVATE tamberly_engine)

tamberly_gtest(world_test ${ENGINE_TESTS}/world_test.cpp)
target_link_libraries(world_test PRIVATE tamberly_engine)

tamberly_gtest(jump_reach_test ${ENGINE_TESTS}/jump_reach_test.cpp)
target_link_libraries(jump_reach_test PRIVATE tamberly_engine)

tamberly_gtest(play_input_test ${ENGINE_TESTS}/play_input_test.cpp)
target_link_libraries(play_input_test PRIVATE tamberly_engine)

if(NOT EMSCRIPTEN)
  tamberly_gtest(float_text_test ${ENGINE_TESTS}/float_text_test.cpp)
  target_link_libraries(float_text_test PRIVATE tamberly_engine)

  tamberly_gtest(gl_renderer_test ${ENGINE_TESTS}/render/gl_renderer_test.cpp)
  target_link_libraries(gl_renderer_test PRIVATE tamberly_engine)
endif()

if(TARGET tamberly_assets)
  tamberly_gtest(figure_test ${ENGINE_TESTS}/figure_test.cpp)
  target_link_libraries(figure_test PRIVATE tamberly_engine tamberly_assets)

  tamberly_gtest(player_test ${ENGINE_TESTS}/player_test.cpp)
  target_link_libraries(player_test PRIVATE tamberly_engine tamberly_assets)

  tamberly_gtest(run_test ${ENGINE_TESTS}/run_test.cpp)
  target_link_libraries(run_test PRIVATE tamberly_engine tamberly_assets)
endif()

# Recorded runs give the native `tamberly replay`'s lines exactly, every field
# of every frame, in the browser build.
if(EMSCRIPTEN AND TARGET tamberly_assets AND EXISTS ${TAMBERLY_NATIVE_BUILD}/host/tamberly)
  add_executable(web_replay ${ENGINE_TESTS}/web_replay.cpp)
  target_link_libraries(web_replay PRIVATE tamberly_engine tamberly_assets)
  target_link_options(web_replay PRIVATE ${WEB_NODE_PROGRAM})
  add_test(NAME replay_parity_test
    COMMAND node ${ENGINE_TESTS}/replay_parity.js ${TAMBERLY_NATIVE_BUILD}/host/tamberly $<TARGET_FILE:web_replay>)
endif()

tamberly_gtest(motion_test ${ENGINE_TESTS}/motion_test.cpp ${ENGINE_TESTS}/moving_parts_test.cpp)
target_link_libraries(motion_test PRIVATE tamberly_engine)

tamberly_gtest(game_session_test ${ENGINE_TESTS}/game_session_test.cpp)
target_link_libraries(game_session_test PRIVATE tamberly_engine)

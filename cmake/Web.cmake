# The browser build: `emcmake cmake -S . -B build-web` (scripts/build.sh does
# it when emscripten is installed). The Qt-free engine and its tests,
# compiled to WebAssembly and run under node by ctest. It has one thread (the
# engine's parallel speed-ups turn off), reads and writes doubles through
# fast_float and dragonbox (the toolchain's library has no floating-point
# charconv) and takes the header-only libraries from the system's headers,
# linked one by one into a folder of its own so that the system's C headers
# stay out of the way of emscripten's.
set(WEB_HEADERS ${CMAKE_BINARY_DIR}/web_headers)
file(MAKE_DIRECTORY ${WEB_HEADERS})
foreach(header glm stb fast_float nlohmann tiny_gltf.h)
  file(CREATE_LINK /usr/include/${header} ${WEB_HEADERS}/${header} SYMBOLIC)
endforeach()
file(CREATE_LINK /usr/include/dragonbox-1.1.3/dragonbox ${WEB_HEADERS}/dragonbox SYMBOLIC)
# tinygltf names stb's headers without their folder.
foreach(header stb_image.h stb_image_write.h)
  file(CREATE_LINK /usr/include/stb/${header} ${WEB_HEADERS}/${header} SYMBOLIC)
endforeach()
add_library(tamberly_web_headers INTERFACE)
target_include_directories(tamberly_web_headers SYSTEM INTERFACE ${WEB_HEADERS})

add_compile_definitions(TAMBERLY_SINGLE_THREAD=1 TAMBERLY_OWN_FLOAT_TEXT=1)
# Exceptions on: the engine reports some failures by throwing.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)
# What runs under node (the tests) reads the real file system and ends.
set(WEB_NODE_PROGRAM -sNODERAWFS=1 -sEXIT_RUNTIME=1)
# node 20 would fetch() the .wasm instead of reading it.
set(CMAKE_CROSSCOMPILING_EMULATOR "node;--no-experimental-fetch")

add_subdirectory(engine)
# The shipped assets, from the table of stored bytes the native build packs
# (scripts/build.sh builds that first and names it here).
set(TAMBERLY_NATIVE_BUILD "" CACHE PATH "The native build whose generated asset table the browser build compiles")
if(TAMBERLY_NATIVE_BUILD AND EXISTS ${TAMBERLY_NATIVE_BUILD}/generated/assets/assets_stored.cpp)
  add_subdirectory(assets)
else()
  message(STATUS "No TAMBERLY_NATIVE_BUILD with a packed asset table: the browser build goes without assets")
endif()

# The programs that run in a page.
if(TARGET tamberly_assets)
  add_subdirectory(web)
endif()

if(TAMBERLY_TESTS)
  enable_testing()
  # GoogleTest from the source Debian ships with libgtest-dev, built for the
  # browser here.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  function(tamberly_gtest name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    target_link_options(${name} PRIVATE ${WEB_NODE_PROGRAM})
    add_test(NAME ${name} COMMAND ${name})
  endfunction()
  include(tests/engine/Tests.cmake)
  # The page's viewer in a real browser, against the native picture.
  if(TARGET viewer_app AND EXISTS ${TAMBERLY_NATIVE_BUILD}/host/tamberly)
    add_test(NAME viewer_matches_render_test
      COMMAND node ${PROJECT_SOURCE_DIR}/tests/web/viewer_matches_render.js ${CMAKE_BINARY_DIR}/web
              ${TAMBERLY_NATIVE_BUILD}/host/tamberly ${PROJECT_SOURCE_DIR}/maps/demo.json)
    set_tests_properties(viewer_matches_render_test PROPERTIES SKIP_RETURN_CODE 77)
    add_test(NAME player_walks_test
      COMMAND node ${PROJECT_SOURCE_DIR}/tests/web/player_walks.js ${CMAKE_BINARY_DIR}/web ${PROJECT_SOURCE_DIR}/maps/demo.json)
    set_tests_properties(player_walks_test PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()

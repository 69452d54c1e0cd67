# The shipped content and the asset table built from it.
#
# Content files are committed (they are small and users look at them); the
# generators in tools/ make the tile texture, the icons and the character
# model, `ninja regenerate_content` writes them anew, and the test
# "content_up_to_date" fails when a committed file no longer matches its
# generator. The registries are generated at build time from the content.

set(TAMBERLY_CONTENT_FILES
  textures/tile.png
  icons/32x32.png
  icons/128x128.png
  icons/128x128@2x.png
  icons/icon.ico
  models/Character.gltf
  maps/demo.json
  maps/brick-park.json
)

add_custom_target(regenerate_content
  COMMAND make_tile ${PROJECT_SOURCE_DIR}/textures/tile.png
  COMMAND make_icons ${PROJECT_SOURCE_DIR}/icons
  COMMAND make_character ${PROJECT_SOURCE_DIR}/models/Character.gltf
  DEPENDS make_tile make_icons make_character
  COMMENT "Regenerating the committed content"
  VERBATIM)

# Adds the rules that generate the registries and pack everything into the
# C++ source `out`. Call it from the folder whose target compiles `out`.
function(tamberly_asset_table out)
  set(gen ${CMAKE_BINARY_DIR}/generated/content)
  set(pack_args)
  set(pack_deps)
  foreach(file IN LISTS TAMBERLY_CONTENT_FILES)
    list(APPEND pack_args "/${file}=${PROJECT_SOURCE_DIR}/${file}")
    list(APPEND pack_deps "${PROJECT_SOURCE_DIR}/${file}")
  endforeach()

  # kind|key|sources separated by commas
  set(registries
    "textures|/textures/textures.json|textures/tile.png"
    "models|/models/models.json|models/Character.gltf"
    "maps|/maps/maps.json|maps/demo.json,maps/brick-park.json")
  foreach(entry IN LISTS registries)
    string(REPLACE "|" ";" fields "${entry}")
    string(REPLACE "," ";" fields "${fields}")
    list(GET fields 0 kind)
    list(GET fields 1 key)
    list(SUBLIST fields 2 -1 sources)
    set(registry ${gen}${key})
    set(source_paths)
    foreach(s IN LISTS sources)
      list(APPEND source_paths ${PROJECT_SOURCE_DIR}/${s})
    endforeach()
    add_custom_command(
      OUTPUT ${registry}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/${kind}
      COMMAND make_registry ${kind} ${registry} ${source_paths}
      DEPENDS make_registry ${source_paths}
      COMMENT "Generating the ${kind} registry"
      VERBATIM)
    list(APPEND pack_args "${key}=${registry}")
    list(APPEND pack_deps ${registry})
  endforeach()

  get_filename_component(out_dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND pack_assets ${out} ${pack_args}
    DEPENDS pack_assets ${pack_deps}
    COMMENT "Packing the asset table"
    VERBATIM)
  # The same table with the bytes as they are, for the browser build
  # (cmake/Web.cmake compiles it from this build's folder).
  add_custom_command(
    OUTPUT ${out_dir}/assets_stored.cpp
    COMMAND pack_assets --stored ${out_dir}/assets_stored.cpp ${pack_args}
    DEPENDS pack_assets ${pack_deps}
    COMMENT "Packing the asset table as it is"
    VERBATIM)
  add_custom_target(tamberly_stored_assets ALL DEPENDS ${out_dir}/assets_stored.cpp)
endfunction()

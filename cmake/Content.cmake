# The shipped content and the asset table built from it.
#
# Content files are committed (they are small and users look at them); the
# generators in tools/ make them, `ninja regenerate_content` writes them anew,
# and the test "content_up_to_date" fails when a committed file no longer
# matches its generator.

set(TAMBERLY_CONTENT_FILES
  textures/tile.png
  icons/32x32.png
  icons/128x128.png
  icons/128x128@2x.png
  icons/icon.ico
)

# Arguments for tools/pack_assets, used by host/ to build the table.
set(TAMBERLY_PACK_ARGS)
set(TAMBERLY_PACK_DEPS)
foreach(file IN LISTS TAMBERLY_CONTENT_FILES)
  list(APPEND TAMBERLY_PACK_ARGS "/${file}=${PROJECT_SOURCE_DIR}/${file}")
  list(APPEND TAMBERLY_PACK_DEPS "${PROJECT_SOURCE_DIR}/${file}")
endforeach()

add_custom_target(regenerate_content
  COMMAND make_tile ${PROJECT_SOURCE_DIR}/textures/tile.png
  COMMAND make_icons ${PROJECT_SOURCE_DIR}/icons
  DEPENDS make_tile make_icons
  COMMENT "Regenerating the committed content"
  VERBATIM)

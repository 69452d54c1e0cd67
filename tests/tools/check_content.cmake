# Regenerates the committed content into a scratch folder and compares it
# byte for byte with the committed files.
#   cmake -DMAKE_TILE=... -DMAKE_ICONS=... -DMAKE_CHARACTER=... -DSOURCE=... -DSCRATCH=... -P check_content.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/textures ${SCRATCH}/icons)
execute_process(COMMAND ${MAKE_TILE} ${SCRATCH}/textures/tile.png COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${MAKE_ICONS} ${SCRATCH}/icons COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY ${SCRATCH}/models)
execute_process(COMMAND ${MAKE_CHARACTER} ${SCRATCH}/models/Character.gltf COMMAND_ERROR_IS_FATAL ANY)
foreach(file textures/tile.png icons/32x32.png icons/128x128.png icons/128x128@2x.png icons/icon.ico models/Character.gltf)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/${file} ${SOURCE}/${file}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${file} is not what its generator makes; run `ninja regenerate_content`")
  endif()
endforeach()

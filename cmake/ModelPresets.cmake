# The model presets (well-known endpoints and local servers) are data: data/model_presets.json,
# embedded into the config library at build time as config/model_presets_data.h.
set(model_presets_json ${PROJECT_SOURCE_DIR}/data/model_presets.json)
set(model_presets_header ${ZUMIRA_GENERATED_DIR}/config/model_presets_data.h)
add_custom_command(
  OUTPUT ${model_presets_header}
  COMMAND ${CMAKE_COMMAND} -DIN=${model_presets_json} -DOUT=${model_presets_header} -DNAME=kModelPresetsJSON
          -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
  DEPENDS ${model_presets_json} ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
  COMMENT "Embedding model presets"
  VERBATIM)
add_custom_target(zumira_model_presets DEPENDS ${model_presets_header})
add_dependencies(zumira_config zumira_model_presets)
target_include_directories(zumira_config PRIVATE ${ZUMIRA_GENERATED_DIR})

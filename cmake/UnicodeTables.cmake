# The Unicode properties utf8proc lacks (East Asian Width Ambiguous, Emoji), generated at build
# time from Debian's Unicode Character Database (package unicode-data) into term/unicode_tables.h.
set(ZUMIRA_UCD_DIR /usr/share/unicode CACHE PATH "Unicode Character Database (EastAsianWidth.txt, emoji/emoji-data.txt)")
set(ucd_inputs ${ZUMIRA_UCD_DIR}/EastAsianWidth.txt ${ZUMIRA_UCD_DIR}/emoji/emoji-data.txt)
foreach(f ${ucd_inputs})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} not found; install unicode-data or set ZUMIRA_UCD_DIR")
  endif()
endforeach()
set(unicode_tables ${ZUMIRA_GENERATED_DIR}/term/unicode_tables.h)
add_custom_command(
  OUTPUT ${unicode_tables}
  COMMAND ${CMAKE_COMMAND} -DEAST_ASIAN_WIDTH=${ZUMIRA_UCD_DIR}/EastAsianWidth.txt
          -DEMOJI_DATA=${ZUMIRA_UCD_DIR}/emoji/emoji-data.txt -DOUT=${unicode_tables}
          -P ${PROJECT_SOURCE_DIR}/cmake/GenerateUnicodeTables.cmake
  DEPENDS ${ucd_inputs} ${PROJECT_SOURCE_DIR}/cmake/GenerateUnicodeTables.cmake
  COMMENT "Generating Unicode tables"
  VERBATIM)
add_custom_target(zumira_unicode_tables DEPENDS ${unicode_tables})
add_dependencies(zumira_term_screen zumira_unicode_tables)
target_include_directories(zumira_term_screen PRIVATE ${ZUMIRA_GENERATED_DIR})

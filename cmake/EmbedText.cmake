# cmake -DIN=<file> -DOUT=<header> -DNAME=<identifier> -P this
# Writes a header holding the file's text as `inline constexpr std::string_view NAME`.
file(READ ${IN} text)
get_filename_component(source ${IN} NAME)
set(delim "zumira_embed")
string(FIND "${text}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw string delimiter")
endif()
file(WRITE ${OUT}.tmp "// Generated from ${source}; do not edit.\n#pragma once\n\n#include <string_view>\n\n"
  "inline constexpr std::string_view ${NAME} = R\"${delim}(${text})${delim}\";\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)

# cmake -DEAST_ASIAN_WIDTH=<EastAsianWidth.txt> -DEMOJI_DATA=<emoji-data.txt> -DOUT=<header> -P this
# Writes the code point ranges the Unicode library does not give: East Asian Width Ambiguous
# (kAmbiguousRanges), Wide for unassigned code points (kReservedWideRanges, the blocks kept for
# ideographs) and Emoji (kEmojiRanges), adjacent ranges merged.

# The "first last" pairs (decimal) of the lines of `file` whose fields after the code points match
# `fields` (a regular expression from the semicolon on).
function(read_ranges file fields out)
  file(STRINGS ${file} lines REGEX "^[0-9A-F]+(\\.\\.[0-9A-F]+)? *${fields}")
  set(ranges)
  set(open_first "")
  set(open_last "")
  foreach(line ${lines})
    string(REGEX MATCH "^([0-9A-F]+)(\\.\\.([0-9A-F]+))?" _ "${line}")
    math(EXPR first "0x${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_3)
      math(EXPR last "0x${CMAKE_MATCH_3}")
    else()
      set(last ${first})
    endif()
    if(NOT open_first STREQUAL "")
      math(EXPR next "${open_last} + 1")
      if(first EQUAL next)
        set(open_last ${last})
        continue()
      endif()
      list(APPEND ranges "${open_first} ${open_last}")
    endif()
    set(open_first ${first})
    set(open_last ${last})
  endforeach()
  if(NOT open_first STREQUAL "")
    list(APPEND ranges "${open_first} ${open_last}")
  endif()
  if(NOT ranges)
    message(FATAL_ERROR "no lines matching '${fields}' in ${file}")
  endif()
  set(${out} "${ranges}" PARENT_SCOPE)
endfunction()

function(array_text name ranges out)
  set(text "inline constexpr CodePointRange ${name}[] = {\n")
  foreach(r ${ranges})
    separate_arguments(pair UNIX_COMMAND "${r}")
    list(GET pair 0 first)
    list(GET pair 1 last)
    math(EXPR first "${first}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR last "${last}" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND text "    {${first}, ${last}},\n")
  endforeach()
  string(APPEND text "};\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_ranges(${EAST_ASIAN_WIDTH} "; *A *#" ambiguous)
read_ranges(${EAST_ASIAN_WIDTH} "; *W *# *Cn " reserved_wide)
read_ranges(${EMOJI_DATA} "; *Emoji *#" emoji)
array_text(kAmbiguousRanges "${ambiguous}" ambiguous_text)
array_text(kReservedWideRanges "${reserved_wide}" reserved_wide_text)
array_text(kEmojiRanges "${emoji}" emoji_text)
get_filename_component(eaw_name ${EAST_ASIAN_WIDTH} NAME)
get_filename_component(emoji_name ${EMOJI_DATA} NAME)
file(CONFIGURE OUTPUT ${OUT} @ONLY CONTENT "// Generated from ${eaw_name} and ${emoji_name} at build time; do not edit.
#pragma once

namespace zumira::term::unicode {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

${ambiguous_text}
${reserved_wide_text}
${emoji_text}
}  // namespace zumira::term::unicode
")

# Start-up cost: every shared object the program loads costs a few tenths of a millisecond of
# mapping and relocation, more than the program's own start. The program therefore links the
# archives Debian ships for RE2 and utf8proc, and libstdc++/libgcc statically; it stays a
# dynamically linked executable against glibc.
option(ZUMIRA_STATIC_DEPS "Link the program with the static archives of RE2, utf8proc and libstdc++" ON)

if(ZUMIRA_STATIC_DEPS)
  if(ZUMIRA_SANITIZE)
    message(STATUS "ZUMIRA_STATIC_DEPS is off in sanitizer builds")
    set(ZUMIRA_STATIC_DEPS OFF CACHE BOOL "" FORCE)
  endif()
endif()

# zumira_dep_<name>: the shared library, or its archives for a target with ZUMIRA_STATIC_DEPS set.
# The layers that use one link it (src/CMakeLists.txt); the property is read on the program being
# linked.
set(static_wanted "$<BOOL:$<TARGET_PROPERTY:ZUMIRA_STATIC_DEPS>>")
function(zumira_dep name shared)
  add_library(zumira_dep_${name} INTERFACE)
  if(ZUMIRA_STATIC_DEPS)
    foreach(lib ${ARGN})
      find_library(ZUMIRA_STATIC_${lib} NAMES lib${lib}.a)
      if(NOT ZUMIRA_STATIC_${lib})
        message(FATAL_ERROR "lib${lib}.a not found; install its -dev package or configure with -DZUMIRA_STATIC_DEPS=OFF")
      endif()
      target_link_libraries(zumira_dep_${name} INTERFACE "$<${static_wanted}:${ZUMIRA_STATIC_${lib}}>")
    endforeach()
    target_link_libraries(zumira_dep_${name} INTERFACE "$<$<NOT:${static_wanted}>:${shared}>")
  else()
    target_link_libraries(zumira_dep_${name} INTERFACE ${shared})
  endif()
endfunction()
zumira_dep(re2 PkgConfig::RE2 re2)
zumira_dep(utf8proc PkgConfig::UTF8PROC utf8proc)

# What the archives need besides, and libstdc++/libgcc linked in; the program links this.
# libm is linked from its archive as well, right after libstdc++ (whose number conversions call
# fegetround and fesetround): a shared libm would be one more object to map and relocate at every
# start for three small functions. --as-needed then drops the shared libm the compiler driver
# adds on its own, so the program maps libc alone.
add_library(zumira_static_runtime INTERFACE)
if(ZUMIRA_STATIC_DEPS)
  target_link_libraries(zumira_static_runtime INTERFACE Threads::Threads ${CMAKE_DL_LIBS}
    "-Wl,--push-state,-Bstatic" stdc++ "-l:libm.a" "-Wl,--pop-state" "-Wl,--as-needed")
  target_link_options(zumira_static_runtime INTERFACE -static-libstdc++ -static-libgcc)
endif()

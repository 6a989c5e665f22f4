# Start-up cost: every shared object the program loads costs a few tenths of a millisecond of
# mapping and relocation, more than the program's own start. The program therefore links the
# archives Debian ships for RE2, yaml-cpp and ICU, and libstdc++/libgcc statically; it stays a
# dynamically linked executable against glibc.
option(ZUMIRA_STATIC_DEPS "Link the program with the static archives of RE2, yaml-cpp, ICU and libstdc++" ON)

add_library(zumira_static_deps INTERFACE)
if(ZUMIRA_STATIC_DEPS)
  if(ZUMIRA_SANITIZE)
    message(STATUS "ZUMIRA_STATIC_DEPS is off in sanitizer builds")
    set(ZUMIRA_STATIC_DEPS OFF CACHE BOOL "" FORCE)
  endif()
endif()
if(ZUMIRA_STATIC_DEPS)
  set(archives)
  foreach(lib re2 yaml-cpp icuuc icudata)
    find_library(ZUMIRA_STATIC_${lib} NAMES lib${lib}.a)
    if(NOT ZUMIRA_STATIC_${lib})
      message(FATAL_ERROR "lib${lib}.a not found; install its -dev package or configure with -DZUMIRA_STATIC_DEPS=OFF")
    endif()
    list(APPEND archives ${ZUMIRA_STATIC_${lib}})
  endforeach()
  target_link_libraries(zumira_static_deps INTERFACE ${archives} Threads::Threads ${CMAKE_DL_LIBS} m)
  target_link_options(zumira_static_deps INTERFACE -static-libstdc++ -static-libgcc)
else()
  target_link_libraries(zumira_static_deps INTERFACE zumira_shared_deps)
endif()

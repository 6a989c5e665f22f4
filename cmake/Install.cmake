# cmake --install: the program in bin/, the shell completions where bash-completion, zsh and fish
# look for vendor completions, the manual page in share/man/man1, the README and copyright under
# share/doc/zumira; CPack builds a .deb from the same rules with its dependencies computed by
# dpkg-shlibdeps. Dates in the package come from the last commit (SOURCE_DATE_EPOCH), so two
# builds of one commit give the same bytes.
include(GNUInstallDirs)
# Installing does not build every target (tests, benchmarks); build zumira and the
# zumira_completions, zumira_manpage and zumira_changelog targets first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS zumira RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The completion scripts come from the program itself.
set(completion_dir ${PROJECT_BINARY_DIR}/completions)
set(completion_files ${completion_dir}/zumira ${completion_dir}/_zumira ${completion_dir}/zumira.fish)
add_custom_command(
  OUTPUT ${completion_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${completion_dir}
  COMMAND sh -c "\"$1\" completion bash > \"$2\" && \"$1\" completion zsh > \"$3\" && \"$1\" completion fish > \"$4\""
          sh $<TARGET_FILE:zumira> ${completion_files}
  DEPENDS zumira
  COMMENT "Generating shell completions"
  VERBATIM)
add_custom_target(zumira_completions ALL DEPENDS ${completion_files})
install(FILES ${completion_dir}/zumira DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${completion_dir}/_zumira DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${completion_dir}/zumira.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The manual page comes from the program too, compressed as Debian wants it.
set(manpage_dir ${PROJECT_BINARY_DIR}/man)
add_custom_command(
  OUTPUT ${manpage_dir}/zumira.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${manpage_dir}
  COMMAND sh -c "\"$1\" man > \"$2\" && gzip -9n -c \"$2\" > \"$2.gz\"" sh $<TARGET_FILE:zumira> ${manpage_dir}/zumira.1
  DEPENDS zumira
  COMMENT "Generating the manual page"
  VERBATIM)
add_custom_target(zumira_manpage ALL DEPENDS ${manpage_dir}/zumira.1.gz)
install(FILES ${manpage_dir}/zumira.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence text is in the copyright file (machine-readable, Apache-2.0).
install(FILES README.md ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(ZUMIRA_DEB_MAINTAINER "zumira developers <dev@zumira.example>" CACHE STRING "Maintainer field of the .deb")

# SOURCE_DATE_EPOCH: as given, else the time of the last commit, else 0 (outside a checkout).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ZUMIRA_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE ZUMIRA_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_failed ERROR_QUIET)
  if(git_failed OR NOT ZUMIRA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(ZUMIRA_SOURCE_DATE_EPOCH 0)
  endif()
  # A new commit configures again, so the date follows it.
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute --git-path logs/HEAD
                  OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(head_log AND EXISTS "${head_log}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
  endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} ${ZUMIRA_SOURCE_DATE_EPOCH})
string(TIMESTAMP ZUMIRA_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# cpack reads this file when it runs: the archives it writes take their dates from the epoch.
set(cpack_options ${PROJECT_BINARY_DIR}/packaging/cpack_options.cmake)
file(CONFIGURE OUTPUT ${cpack_options} CONTENT "set(ENV{SOURCE_DATE_EPOCH} ${ZUMIRA_SOURCE_DATE_EPOCH})\n")
set(CPACK_PROJECT_CONFIG_FILE ${cpack_options})

# A native Debian package keeps its compressed changelog beside the copyright file.
string(REGEX REPLACE "^$" "0.0.0" ZUMIRA_DEB_VERSION "${ZUMIRA_VERSION}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/packaging/changelog.src @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c changelog.src > changelog.gz
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.src
  VERBATIM)
add_custom_target(zumira_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zumira)
set(CPACK_PACKAGE_VERSION ${ZUMIRA_DEB_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZUMIRA_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "order coffee from a terminal through an AI assistant")
set(CPACK_PACKAGE_DESCRIPTION "zumira orders coffee from the 岚栖 chain in Chinese, from a terminal,
by talking to an AI assistant that uses the chain's order service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened on first use, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88), libqrencode4, libyaml-0-2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Installation, uninstallation and the Debian package.
#
#   cmake --install build --prefix /usr/local    (DESTDIR is honoured; --strip
#                                                 strips the program)
#   cmake --build build --target uninstall       (removes what the last install wrote,
#                                                 DESTDIR included)
#   cpack --config build/CPackConfig.cmake       (builds lorvex_<version>_<arch>.deb)
#
# Included from the top-level CMakeLists.txt after the targets are defined.

include(GNUInstallDirs)

# Directories made by an install or a package are 0755 whatever the umask of
# the one who builds (a Debian package requires it).
set(lorvex_dir_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${lorvex_dir_permissions})

set(LORVEX_SRC ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH LORVEX_SRC)

install(TARGETS lorvex_cli lorvex_merge_driver lorvex_add lorvex_done lorvex_sync
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- release: version and date ------------------------------------------------
# The latest entry of packaging/changelog gives the release date; its version
# must be the project's. The man page's footer shows both.
set(LORVEX_CHANGELOG ${LORVEX_SRC}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${LORVEX_CHANGELOG} ${LORVEX_SRC}/LICENSE ${LORVEX_SRC}/docs/lorvex.1
             ${LORVEX_SRC}/docs/lorvex-merge-driver.1 ${LORVEX_SRC}/docs/lorvex-add.1
             ${LORVEX_SRC}/docs/lorvex-done.1 ${LORVEX_SRC}/docs/lorvex-sync.1)
file(STRINGS ${LORVEX_CHANGELOG} lorvex_entry_head LIMIT_COUNT 1)
file(STRINGS ${LORVEX_CHANGELOG} lorvex_entry_tail REGEX "^ -- " LIMIT_COUNT 1)
if(NOT lorvex_entry_head MATCHES "^lorvex \\(([^)]+)\\)" OR
   NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(WARNING "packaging/changelog: the latest entry is not version ${PROJECT_VERSION}")
endif()
if(NOT lorvex_entry_tail MATCHES ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in the latest entry")
endif()
set(lorvex_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND lorvex_months ${CMAKE_MATCH_2} lorvex_month)
math(EXPR lorvex_month "${lorvex_month} + 1")
if(lorvex_month LESS 10)
  set(lorvex_month 0${lorvex_month})
endif()
set(LORVEX_RELEASE_DATE ${CMAKE_MATCH_3}-${lorvex_month}-${CMAKE_MATCH_1})

# The man pages with the version and date in their footers, and Debian's
# documentation files, compressed as the packaging rules want (gzip -9n:
# no name or time stamp, so the bytes depend only on the content).
set(lorvex_man_pages lorvex lorvex-merge-driver lorvex-add lorvex-done lorvex-sync)
set(lorvex_man_sources "")
set(lorvex_man_gz "")
foreach(page IN LISTS lorvex_man_pages)
  configure_file(${LORVEX_SRC}/docs/${page}.1 ${CMAKE_BINARY_DIR}/${page}.1 @ONLY)
  list(APPEND lorvex_man_sources ${CMAKE_BINARY_DIR}/${page}.1)
  list(APPEND lorvex_man_gz ${CMAKE_BINARY_DIR}/${page}.1.gz)
endforeach()
configure_file(${LORVEX_CHANGELOG} ${CMAKE_BINARY_DIR}/changelog COPYONLY)
file(READ ${LORVEX_SRC}/LICENSE lorvex_license)
string(STRIP "${lorvex_license}" lorvex_license)
string(REGEX REPLACE "\n\n" "\n.\n" lorvex_license "${lorvex_license}")
string(REGEX REPLACE "\n" "\n " lorvex_license "${lorvex_license}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/copyright @ONLY CONTENT [=[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: lorvex

Files: *
Copyright: 2026 lorvex developers
License: Expat
 @lorvex_license@
]=])
find_program(LORVEX_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${lorvex_man_gz} ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${LORVEX_GZIP} -9nkf ${lorvex_man_sources} ${CMAKE_BINARY_DIR}/changelog
  DEPENDS ${lorvex_man_sources} ${CMAKE_BINARY_DIR}/changelog
  COMMENT "Compressing the man pages and the changelog")
add_custom_target(lorvex_docs ALL DEPENDS ${lorvex_man_gz} ${CMAKE_BINARY_DIR}/changelog.gz)

install(FILES ${lorvex_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Completions go where each shell looks for them without configuration,
# one file per program. fish reads <dir>/fish/vendor_completions.d for each
# directory of XDG_DATA_DIRS, and its own data directory's when that is
# unset.
set(lorvex_programs lorvex lorvex-add lorvex-done lorvex-sync)
foreach(program IN LISTS lorvex_programs)
  install(FILES ${LORVEX_SRC}/completions/${program}.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${program})
  install(FILES ${LORVEX_SRC}/completions/${program}.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endforeach()
# zsh reads /usr/share/zsh/vendor-completions for the system's packages and
# <prefix>/share/zsh/site-functions for other prefixes (/usr/local/share/zsh/
# site-functions is in its default fpath). The prefix is known only when
# installing (cmake --install --prefix), so the choice is made then.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(lorvex_zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
  else()
    set(lorvex_zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
  endif()
  file(INSTALL DESTINATION \"\${lorvex_zsh_dir}\" TYPE FILE
       FILES \"${LORVEX_SRC}/completions/_lorvex\" \"${LORVEX_SRC}/completions/_lorvex-add\"
             \"${LORVEX_SRC}/completions/_lorvex-done\" \"${LORVEX_SRC}/completions/_lorvex-sync\")
")

install(FILES ${LORVEX_SRC}/README.md ${CMAKE_BINARY_DIR}/copyright
              ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${LORVEX_SRC}/examples/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        FILES_MATCHING PATTERN "*.yaml")

# --- uninstall --------------------------------------------------------------
# install_manifest.txt holds the installed paths without DESTDIR, and CPack
# rewrites it with the paths of its staging install (/usr/...). So the last
# install rule records the files as really written, DESTDIR included, in
# lorvex_installed_files.txt, skipping CPack's staging installs; the
# uninstall target removes exactly those files, then the documentation
# directories left empty.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/lorvex_record_install.cmake @ONLY CONTENT [=[
if(NOT "$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
  set(lorvex_installed "")
  foreach(f IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(APPEND lorvex_installed "$ENV{DESTDIR}${f}\n")
  endforeach()
  file(WRITE "@CMAKE_BINARY_DIR@/lorvex_installed_files.txt" "${lorvex_installed}")
endif()
]=])
install(SCRIPT ${CMAKE_BINARY_DIR}/lorvex_record_install.cmake)

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/cmake_uninstall.cmake @ONLY CONTENT [=[
set(manifest "@CMAKE_BINARY_DIR@/lorvex_installed_files.txt")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "nothing to uninstall: ${manifest} does not exist")
endif()
file(STRINGS "${manifest}" files)
set(dirs "")
foreach(f IN LISTS files)
  if(IS_SYMLINK "${f}" OR EXISTS "${f}")
    message(STATUS "Removing ${f}")
    file(REMOVE "${f}")
    if(IS_SYMLINK "${f}" OR EXISTS "${f}")
      message(FATAL_ERROR "could not remove ${f}")
    endif()
  else()
    message(STATUS "Already gone: ${f}")
  endif()
  get_filename_component(d "${f}" DIRECTORY)
  list(APPEND dirs "${d}")
endforeach()
# Only directories of our own (the documentation) are removed, deepest first.
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
foreach(d IN LISTS dirs)
  if(d MATCHES "/doc/lorvex(/examples)?$" AND IS_DIRECTORY "${d}")
    file(GLOB left "${d}/*" "${d}/.*")
    if(NOT left)
      file(REMOVE_RECURSE "${d}")
    endif()
  endif()
endforeach()
file(REMOVE "${manifest}")
]=])
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/cmake_uninstall.cmake
    COMMENT "Removing the files of the last install")
endif()

# --- Debian package -----------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${lorvex_dir_permissions})
set(CPACK_PACKAGE_NAME lorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "lorvex developers")
set(CPACK_PACKAGE_CONTACT "lorvex developers <lorvex@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "todo lists in YAML files, with schedules")
set(CPACK_PACKAGE_DESCRIPTION
    "lorvex keeps todo lists in plain YAML files and shows them in the terminal.
A list file holds open, scheduled and done items; scheduled items come back
to the todo list when their schedule (a duration, a date, an epoch time or a
cron expression) comes due. Lists can be filtered by tags and searched,
merged, and edited in vim; lorvex-add and lorvex-done add and finish an
item from the command line, and lorvex-sync commits, pulls and pushes the
lists of a git work tree, which lorvex-merge-driver merges item by item.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# -e opens the lists in vim, or vi when there is no vim.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "vim | vim-tiny")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

# The runtime libraries come from dpkg-shlibdeps (package dpkg-dev) when it
# is there; otherwise they are the Debian 12 packages of the libraries the
# program links.
find_program(LORVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(LORVEX_FILE_PROGRAM file)
if(LORVEX_DPKG_SHLIBDEPS AND LORVEX_FILE_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libyaml-0-2, libcctz2, libutf8proc2")
endif()

include(CPack)

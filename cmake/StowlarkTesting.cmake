# Test registration shared by both presets.
#
# In the cross build every test program runs under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR (a wrapper bound to the build tree's private
# prefix); in the host build the programs run natively.

option(STOWLARK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(STOWLARK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(STOWLARK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(STOWLARK_LOCALES ${CMAKE_BINARY_DIR}/locale)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

  # The code pages that the tests run under besides the default 1252: Wine takes
  # the ANSI code page from the locale, and converts file names with the
  # locale's character set, so the locales must exist; they are generated into
  # the build tree (wine-run.sh maps each code page to its locale and prefix).
  set(STOWLARK_CODE_PAGES 936 950)
  # UTF-8, which Windows offers as the ANSI code page too, for the programs that
  # ask for it.
  set(STOWLARK_UTF8_CODE_PAGE 65001)
  set(locale_files)
  foreach(locale zh_CN zh_TW hi_IN)
    set(output ${STOWLARK_LOCALES}/${locale}.UTF-8)
    # localedef fails on mere warnings of the system's locale sources; the
    # locale counts as made when its character table was written.
    add_custom_command(OUTPUT ${output}/LC_CTYPE
      COMMAND ${CMAKE_COMMAND} -E make_directory ${STOWLARK_LOCALES}
      COMMAND sh -c "localedef -i ${locale} -f UTF-8 '${output}' || test -s '${output}/LC_CTYPE'"
      VERBATIM)
    list(APPEND locale_files ${output}/LC_CTYPE)
  endforeach()
  add_custom_target(stowlark_locales ALL DEPENDS ${locale_files})
endif()

# The Windows test programs share a main that checks and states the code page
# (tests/support/TestMain.cpp).
if(WIN32)
  set(STOWLARK_TEST_MAIN stowlark_test_main)
else()
  set(STOWLARK_TEST_MAIN gtest_main)
endif()

# GoogleTest is built from its sources with the project's own flags (Debian keeps
# them in /usr/src/googletest); elsewhere point STOWLARK_GOOGLETEST_DIR at a source
# tree, or have an installed GoogleTest found.
set(STOWLARK_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT TARGET gtest)
  if(EXISTS ${STOWLARK_GOOGLETEST_DIR}/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${STOWLARK_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
    add_library(gtest ALIAS GTest::gtest)
    add_library(gtest_main ALIAS GTest::gtest_main)
  endif()
endif()
include(GoogleTest)

# Test programs are console programs, statically linked so that Wine needs no
# run-time DLL from the cross compiler.
function(stowlark_static_console target)
  if(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()

# The tests that need a drive to themselves (they compare snapshots of the
# whole system drive, or fill the fault drive F:\ that all prefixes share) run
# in a second prefix of code page 1252 (scripts/common.sh starts it), one at a
# time by the lock "exclusive-drives", which the runs under other code pages
# that use F:\ hold too. The other tests, whose temporary folders come and go
# on their own system drive, go on meanwhile. The high cost starts this chain
# of tests first, since the whole suite waits for its end.
set(STOWLARK_EXCLUSIVE_DRIVES ENVIRONMENT STOWLARK_PREFIX=exclusive
    RESOURCE_LOCK exclusive-drives COST 100)

# stowlark_add_gtest(<name> SOURCES ... [LIBS ...] [LOCK <resource>]
#                    [EXCLUSIVE_DRIVES] [FIXTURES <fixture> ...] [TIMEOUT <s>])
#
# LOCK names a ctest resource that the tests hold exclusively, such as "appdata"
# for tests that use the real application-data folders of the prefix; with
# EXCLUSIVE_DRIVES they run in the prefix of STOWLARK_EXCLUSIVE_DRIVES instead.
# FIXTURES names ctest fixtures whose set-up the tests need. (The discovered
# tests take their properties as one flat list, so a property has one value:
# the later values of a list would be read as property names.)
function(stowlark_add_gtest name)
  cmake_parse_arguments(ARG "EXCLUSIVE_DRIVES" "TIMEOUT;LOCK" "SOURCES;LIBS;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} gtest ${STOWLARK_TEST_MAIN})
  stowlark_static_console(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_EXCLUSIVE_DRIVES)
    list(APPEND props ${STOWLARK_EXCLUSIVE_DRIVES})
  elseif(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  list(LENGTH ARG_FIXTURES fixtures)
  if(fixtures GREATER 1)
    message(FATAL_ERROR "${name}: the discovered tests can require one fixture only")
  endif()
  if(ARG_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED ${ARG_FIXTURES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${props})
  stowlark_expect_listed_tests(${name})
endfunction()

# A test program whose discovered tests come to none would add nothing to the
# run and pass unseen (one that cannot list its tests at all already stops
# ctest): this test fails unless the program lists at least one.
function(stowlark_expect_listed_tests target)
  add_test(NAME ${target}.ListsTests COMMAND ${target} --gtest_list_tests)
  set_tests_properties(${target}.ListsTests PROPERTIES PASS_REGULAR_EXPRESSION "\n  [A-Za-z_]")
endfunction()

# stowlark_run_in_code_pages(<target> [UTF8] [LOCK <resource> ...] [TIMEOUT <s>]
#                            [COST <n>])
#
# Runs the whole test program once more under each of STOWLARK_CODE_PAGES (and
# with UTF8 under STOWLARK_UTF8_CODE_PAGE too), in
# that code page's own prefix, where a lock on a resource of the prefix (such as
# "appdata") becomes "<resource>-<code page>": the runs of different code pages
# share nothing and may go in parallel. Each run also takes "drive-<code page>",
# the lock of that prefix's system drive, which the runs that compare the whole
# drive hold alone. A COST above the default starts the runs early, beside the
# short tests, rather than last and alone. A run passes only when it ran under
# its code page, and every test of it passed.
function(stowlark_run_in_code_pages target)
  if(NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  cmake_parse_arguments(ARG "UTF8" "TIMEOUT;COST" "LOCK" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(code_pages ${STOWLARK_CODE_PAGES})
  if(ARG_UTF8)
    list(APPEND code_pages ${STOWLARK_UTF8_CODE_PAGE})
  endif()
  foreach(code_page ${code_pages})
    set(name ${target}.InCodePage${code_page})
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT STOWLARK_CODE_PAGE=${code_page}
      PASS_REGULAR_EXPRESSION "code page ${code_page}\r?\n.*\\[  PASSED  \\] [0-9]+ tests?\\."
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]"
      TIMEOUT ${ARG_TIMEOUT})
    set(locks)
    if(ARG_LOCK)
      list(TRANSFORM ARG_LOCK APPEND -${code_page} OUTPUT_VARIABLE locks)
    endif()
    list(APPEND locks drive-${code_page})
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    if(ARG_COST)
      set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
  endforeach()
endfunction()

# Test helpers: one way to add a GoogleTest program on both platforms.
#
# Natively every test case is its own CTest test. Under Wine one CTest test
# runs a whole program, since each Wine start costs about a second.

include(GoogleTest)

set(SECLAYER_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Tests that show windows have a prefix of their own and run one at a time:
# a prefix's Wine server serves one X display at a time.
set(SECLAYER_DIALOG_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix-dialogs)
set(SECLAYER_TEST_ENV
    "WINEPREFIX=${SECLAYER_WINEPREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml="
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")

# seclayer_add_gtest(NAME n SOURCES s... [LIBS l...] [LABELS x...] [TIMEOUT t])
function(seclayer_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE test_support gtest_main ${T_LIBS})
  if(WIN32)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES
      ENVIRONMENT "${SECLAYER_TEST_ENV}" TIMEOUT ${T_TIMEOUT}
      FIXTURES_REQUIRED wine_prefix LABELS "win32;${T_LABELS}")
  else()
    # Discovered tests take their properties through a generated script that
    # keeps only the first value of a list, so they get one label ("threads"
    # when listed, for the TSan run) and the environment comes from the
    # test command's caller.
    if("threads" IN_LIST T_LABELS)
      set(label threads)
    elseif(T_LABELS)
      list(GET T_LABELS 0 label)
    else()
      set(label posix)
    endif()
    gtest_discover_tests(${T_NAME}
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${label}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# seclayer_add_script_test(NAME n COMMAND c... [LABELS x...] [TIMEOUT t])
# A test driven from the Linux side (real peers against our programs). It
# gets the build's bin directory and whether that build is Win32.
function(seclayer_add_script_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(WIN32)
    set(platform win32)
  else()
    set(platform posix)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "${SECLAYER_TEST_ENV};SECLAYER_BIN=${CMAKE_BINARY_DIR}/bin;SECLAYER_PLATFORM=${platform}"
    TIMEOUT ${T_TIMEOUT} LABELS "${platform};${T_LABELS}")
  if(WIN32)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED wine_prefix)
  endif()
endfunction()

# seclayer_add_win32_dialog_test(NAME n SCRIPT file ARGS a... [ENVIRONMENT e...]
#                                [LABELS x...] [TIMEOUT t])
# Win32 only: runs dialog_driver under Wine on a virtual X server with the
# driver's arguments ARGS (for example --call QPIConfigure) and the script
# file; the test passes when every step of the script does. Screenshots go
# to dialog-shots/ of the build tree.
function(seclayer_add_win32_dialog_test)
  cmake_parse_arguments(T "" "NAME;SCRIPT;TIMEOUT" "ARGS;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${T_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/with-xvfb.sh
            /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/dialogs/run_dialog_driver.py
            --shots ${CMAKE_BINARY_DIR}/dialog-shots -- ${T_ARGS} ${T_SCRIPT})
  seclayer_dialog_test_properties(${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "win32;dialogs;${T_LABELS}")
  if(T_ENVIRONMENT)
    set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT ${T_ENVIRONMENT})
  endif()
endfunction()

# The environment, prefix and lock of a test that shows Win32 windows.
function(seclayer_dialog_test_properties name)
  set(env ${SECLAYER_TEST_ENV})
  list(FILTER env EXCLUDE REGEX "^WINEPREFIX=")
  list(APPEND env "WINEPREFIX=${SECLAYER_DIALOG_WINEPREFIX}" "SECLAYER_BIN=${CMAKE_BINARY_DIR}/bin"
       "SECLAYER_PLATFORM=win32")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}"
    FIXTURES_REQUIRED wine_dialog_prefix RESOURCE_LOCK wine_dialog_display)
endfunction()

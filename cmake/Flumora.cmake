# flumora_test(<name> LABEL <unit|integration|e2e> SOURCES ... LIBS ...)
# Builds one gtest executable and registers it with CTest under the label.
function(flumora_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL}
    ENVIRONMENT "FLUMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};FLUMORA_DATA_DIR=${CMAKE_SOURCE_DIR}/../shared/data")
endfunction()

# flumora_fuzzer(<name> SOURCES ... LIBS ...)
function(flumora_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# flumora_tests_in_dir(LIBS ...)
# Every <name>_test.cpp in the calling directory becomes a unit test, every
# <name>_itest.cpp an integration test and every <name>_e2e.cpp an end-to-end test.
function(flumora_tests_in_dir)
  cmake_parse_arguments(D "" "" "LIBS" ${ARGN})
  foreach(pattern_label "_test.cpp;unit" "_itest.cpp;integration" "_e2e.cpp;e2e")
    list(GET pattern_label 0 suffix)
    list(GET pattern_label 1 label)
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*${suffix})
    foreach(f ${files})
      get_filename_component(name ${f} NAME_WE)
      flumora_test(${name} LABEL ${label} SOURCES ${f} LIBS ${D_LIBS})
    endforeach()
  endforeach()
endfunction()

# flumora_programs_in_dir(OUTPUT <subdir of the build tree> LIBS ...)
# Every .cpp in the calling directory becomes one program named after the file.
function(flumora_programs_in_dir)
  cmake_parse_arguments(P "" "OUTPUT" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(f ${files})
    get_filename_component(name ${f} NAME_WE)
    add_executable(${name} ${f})
    target_link_libraries(${name} PRIVATE ${P_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${P_OUTPUT})
  endforeach()
endfunction()

# flumora_run_under_xvfb(<test> [ACCESSIBILITY]): an end-to-end test runs on a
# virtual X server of its own, with the toolkit settings the headless runs
# need; with ACCESSIBILITY also on a session bus of its own, so that it can
# read the accessible tree as a screen reader does.
function(flumora_run_under_xvfb name)
  cmake_parse_arguments(X "ACCESSIBILITY" "" "" ${ARGN})
  set(emulator "xvfb-run;-a;-s;-screen 0 1024x768x24")
  if(X_ACCESSIBILITY)
    # A session bus of its own, on which the accessibility bus starts when
    # the toolkit or a reader first asks for it.
    list(APPEND emulator "dbus-run-session;--")
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  set(env "FLUMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "GDK_BACKEND=x11" "GSK_RENDERER=cairo"
          "FLUMORA_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")
  if(FLUMORA_SANITIZE)
    # GTK, fontconfig and the web engine keep memory for the life of the process on purpose.
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 300 ENVIRONMENT "${env}")
endfunction()

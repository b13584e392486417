# tidra_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                [LOCKS <resources...>])
# Builds one GoogleTest executable and registers its cases with CTest.
# The label "threaded" marks suites that the ThreadSanitizer run covers. LOCKS names shared
# things the cases must not use at the same time as other suites: "tidra_x11_screen" for
# tests that map windows on, or read pixels from, the one virtual screen; "tidra_pulse_sink"
# for tests that play into, or listen to, the default sink.
function(tidra_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TIDRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TIDRA_DATA_DIR="${CMAKE_SOURCE_DIR}/data"
    TIDRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  tidra_discover_tests(${name} LABELS ${T_LABELS} LOCKS ${T_LOCKS})
endfunction()

# tidra_discover_tests(<target> [LABELS <labels...>] [LOCKS <resources...>])
# Registers the cases of a GoogleTest executable built by hand. gtest_discover_tests splits
# list-valued PROPERTIES into separate arguments, so two labels or two locks would turn
# into nonsense; they are set instead by a script CTest reads after the discovered list.
function(tidra_discover_tests target)
  cmake_parse_arguments(T "" "" "LABELS;LOCKS" ${ARGN})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  set(props "")
  if(T_LABELS)
    string(APPEND props " LABELS [==[${T_LABELS}]==]")
  endif()
  if(T_LOCKS)
    string(APPEND props " RESOURCE_LOCK [==[${T_LOCKS}]==]")
  endif()
  if(props)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    file(WRITE ${script} "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES${props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# tidra_add_library(<name> <sources...>): one static library per subsystem folder,
# with src/ as the include root so headers are included as "base/log.h".
function(tidra_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE TIDRA_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
endfunction()

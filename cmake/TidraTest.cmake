# tidra_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                [LOCKS <resources...>])
# Builds one GoogleTest executable and registers its cases with CTest.
# The label "threaded" marks suites that the ThreadSanitizer run covers. LOCKS names shared
# things the cases must not use at the same time as other suites: "tidra_x11_screen" for
# tests that map windows on, or read pixels from, the one virtual screen.
function(tidra_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TIDRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TIDRA_DATA_DIR="${CMAKE_SOURCE_DIR}/data"
    TIDRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_LOCKS)
    list(APPEND props RESOURCE_LOCK "${T_LOCKS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tidra_add_library(<name> <sources...>): one static library per subsystem folder,
# with src/ as the include root so headers are included as "base/log.h".
function(tidra_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE TIDRA_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
endfunction()

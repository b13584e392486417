# tidra_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# Builds one GoogleTest executable and registers its cases with CTest.
# The label "threaded" marks suites that the ThreadSanitizer run covers.
function(tidra_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tidra_add_library(<name> <sources...>): one static library per subsystem folder,
# with src/ as the include root so headers are included as "base/log.h".
function(tidra_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE TIDRA_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
endfunction()

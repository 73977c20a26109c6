# velor_library(<target> DEPS <libs...>)
# Builds every .cpp of the calling folder (not of its subfolders) into one static library.
function(velor_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  # The benchmarks link every library of the program.
  set_property(GLOBAL APPEND PROPERTY VELOR_LIBRARIES ${target})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# velor_tests(<name> DEPS <libs...> [LABEL <label>] [SOURCES <files...>] [SERIAL])
# One GoogleTest program per test folder; every *_test.cpp of the folder is in it.
# SERIAL: the program's tests share something on disk (a folder beside the executable, say), so
# CTest never runs two of them at once.
function(velor_tests name)
  cmake_parse_arguments(ARG "SERIAL" "LABEL" "DEPS;SOURCES" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velor_test_support GTest::gtest GTest::gmock)
  set(lock)
  if(ARG_SERIAL)
    set(lock RESOURCE_LOCK ${name})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "VELOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${lock}
    DISCOVERY_TIMEOUT 60)
endfunction()

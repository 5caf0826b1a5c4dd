# gamehost_library(<target> [DEPS <targets...>])
# One library per source folder; headers are included as "platform/core/Value.h" etc.
# Shared, so that classes and load hooks registered at start-up in any linked folder are
# always present, even when nothing refers to their object file by name.
function(gamehost_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    # A folder whose sources have not arrived yet: headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} SHARED ${_srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# gamehost_test(<name> [DEPS <targets...>])
# One test executable per test folder, every *.cpp in it; cases are discovered by CTest.
function(gamehost_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    return()  # a test folder whose sources have not arrived yet
  endif()
  add_executable(${name} ${_srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock gamehost_test_main)
  # The time-out only catches a hung test; a sanitizer runs the same work several times slower
  # (ThreadSanitizer up to fifteen times on a busy machine), so its builds wait as long as their
  # scripts allow.
  set(_timeout 120)
  if(GAMEHOST_TSAN)
    set(_timeout 900)
  elseif(GAMEHOST_ASAN)
    set(_timeout 600)
  endif()
  # Cases keep their own names: a printed parameter can hold addresses, which differ from run to run.
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${_timeout})
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt, so folders can be added independently.
function(gamehost_add_subfolders)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endfunction()

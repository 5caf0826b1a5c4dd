# gamehost_library(<target> [DEPS <targets...>] [ALONE <sources...>])
# One library per source folder; headers are included as "platform/core/Value.h" etc. ALONE names
# sources compiled on their own even in a unity build (see below).
# Shared, so that classes and load hooks registered at start-up in any linked folder are
# always present, even when nothing refers to their object file by name.
function(gamehost_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;ALONE" ${ARGN})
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
  # A folder's sources are compiled a few at a time, in one unit: the headers they share are read
  # and their templates made once for the batch, which roughly halves a folder's compile time. Each source
  # still parses on its own (the clang checks read every one alone), so none leans on another's
  # includes, and names private to a source stay distinct within its folder. A source whose classes
  # hold types private to it stays alone: included into a batch, gcc takes it for a header and
  # warns of such members (-Wsubobject-linkage), as it should in a real header.
  if(GAMEHOST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    if(ARG_ALONE)
      set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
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
  # A test's own code is compiled for a quick build (the product it links is optimised as shipped):
  # test sources are heavy with framework templates and cost the most to optimise.
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${name} PRIVATE -Og)
  endif()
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

# gamehost_fuzz_target(<name> SOURCES <files...> LIBS <targets...> [SEEDS <folders...>])
# One reader of outside bytes, fuzzed and replayed. With GAMEHOST_FUZZ (clang): the libFuzzer
# executable fuzz_<name>. With GAMEHOST_TESTS: fuzz_seeds_<name>, the same entry point behind a
# small driver that runs it once on every seed, registered as the test FuzzSeeds.<name>, so an
# input that once found a fault fails the suite if the fault comes back. SEEDS defaults to
# seeds/<name> beside the calling CMakeLists.txt; a missing or empty folder fails the test.
function(gamehost_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT ARG_SEEDS)
    set(ARG_SEEDS seeds/${name})
  endif()
  set(_seeds "")
  foreach(_folder ${ARG_SEEDS})
    cmake_path(ABSOLUTE_PATH _folder BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND _seeds ${_folder})
  endforeach()
  if(GAMEHOST_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY GAMEHOST_FUZZ_TARGETS ${name})
  endif()
  if(GAMEHOST_TESTS)
    add_executable(fuzz_seeds_${name} ${ARG_SOURCES})
    target_include_directories(fuzz_seeds_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_link_libraries(fuzz_seeds_${name} PRIVATE ${ARG_LIBS} gamehost_fuzz_replay)
    add_test(NAME FuzzSeeds.${name} COMMAND fuzz_seeds_${name} ${_seeds})
    set_tests_properties(FuzzSeeds.${name} PROPERTIES TIMEOUT 300 LABELS fuzz_seeds)
  endif()
endfunction()

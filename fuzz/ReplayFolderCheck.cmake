# Runs a seed replay driver (DRIVER) on folders made under WORK and checks which ones pass: a
# folder with no file, or only hidden ones, fails; hidden files beside a seed are not replayed.
# cmake -DDRIVER=<fuzz_seeds_...> -DWORK=<folder> -P ReplayFolderCheck.cmake
cmake_policy(SET CMP0007 NEW)
file(REMOVE_RECURSE "${WORK}")

# name|expected (pass or fail)|seeds replayed when it passes|files, comma-separated
set(cases
  "empty|fail|0|"
  "only_keep|fail|0|.keep"
  "only_hidden|fail|0|.keep,.gitignore"
  "seed_and_keep|pass|1|.keep,seed"
  "two_seeds|pass|2|a,b")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 expected)
  list(GET fields 2 count)
  list(GET fields 3 files)
  string(REPLACE "," ";" files "${files}")
  set(folder "${WORK}/${name}")
  file(MAKE_DIRECTORY "${folder}")
  foreach(f IN LISTS files)
    file(WRITE "${folder}/${f}" "{}")
  endforeach()
  execute_process(COMMAND "${DRIVER}" "${folder}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "fail")
    # A refusal is exit status 1; a crash or a pass is a failure of this check.
    if(NOT rc EQUAL 1)
      string(APPEND failures "${name}: expected the replay to refuse the folder (status 1), got '${rc}'\n${err}\n")
    endif()
  else()
    if(NOT rc EQUAL 0)
      string(APPEND failures "${name}: expected the replay to pass, got '${rc}'\n${err}\n")
    elseif(NOT err MATCHES "fuzz replay: ${count} seeds replayed")
      string(APPEND failures "${name}: expected ${count} seeds replayed\n${err}\n")
    endif()
  endif()
endforeach()
cmake_policy(SET CMP0007 NEW)
file(REMOVE_RECURSE "${WORK}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

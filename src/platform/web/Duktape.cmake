# The JavaScript engine, built here from the amalgamated source that duktape-dev ships, with the
# options a host of untrusted pages needs: an interrupt counter and an execution time-out check
# (so a runaway script ends with a RangeError), and C++ exceptions for engine errors (so native
# code inside a protected call unwinds with its destructors).
find_path(DUKTAPE_SOURCE_DIR duktape.c PATHS /usr/share/duktape NO_DEFAULT_PATH REQUIRED)
set(_duk ${CMAKE_CURRENT_BINARY_DIR}/duktape)
configure_file(${DUKTAPE_SOURCE_DIR}/duktape.c ${_duk}/duktape.cpp COPYONLY)
configure_file(${DUKTAPE_SOURCE_DIR}/duktape.h ${_duk}/duktape.h COPYONLY)
file(READ ${DUKTAPE_SOURCE_DIR}/duk_config.h _duk_config)

function(_duk_option from to)
  string(FIND "${_duk_config}" "${from}\n" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "duk_config.h has no line '${from}'")
  endif()
  string(REPLACE "${from}\n" "${to}\n" _out "${_duk_config}")
  set(_duk_config "${_out}" PARENT_SCOPE)
endfunction()
_duk_option("#undef DUK_USE_INTERRUPT_COUNTER" "#define DUK_USE_INTERRUPT_COUNTER")
_duk_option("#undef DUK_USE_EXEC_TIMEOUT_CHECK"
  "extern \"C++\" int gamehost_duk_exec_timeout(void* udata);\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) gamehost_duk_exec_timeout(udata)")
_duk_option("#undef DUK_USE_CPP_EXCEPTIONS" "#define DUK_USE_CPP_EXCEPTIONS")
# Written through a copy so that an unchanged configuration does not rebuild the engine.
file(WRITE ${_duk}/duk_config.h.new "${_duk_config}")
configure_file(${_duk}/duk_config.h.new ${_duk}/duk_config.h COPYONLY)

add_library(duktape_engine STATIC ${_duk}/duktape.cpp)
target_include_directories(duktape_engine SYSTEM PUBLIC ${_duk})
# Third-party source: its own warnings are not ours to fix.
target_compile_options(duktape_engine PRIVATE -w)

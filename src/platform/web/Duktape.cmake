# The JavaScript engine, built here from the amalgamated source that duktape-dev ships, with the
# options a host of untrusted pages needs: an interrupt counter and an execution time-out check
# (so a runaway script ends with a RangeError), and C++ exceptions for engine errors (so native
# code inside a protected call unwinds with its destructors).
find_path(DUKTAPE_SOURCE_DIR duktape.c PATHS /usr/share/duktape NO_DEFAULT_PATH REQUIRED)
set(_duk ${CMAKE_CURRENT_BINARY_DIR}/duktape)
configure_file(${DUKTAPE_SOURCE_DIR}/duktape.h ${_duk}/duktape.h COPYONLY)
file(READ ${DUKTAPE_SOURCE_DIR}/duk_config.h _duk_config)

# Replaces `from`, which must be there, by `to` in the text that the variable `var` holds (read
# from `file`, named in the error).
function(_duk_replace var file from to)
  string(FIND "${${var}}" "${from}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "${file} has no text '${from}'")
  endif()
  string(REPLACE "${from}" "${to}" _out "${${var}}")
  set(${var} "${_out}" PARENT_SCOPE)
endfunction()
# An option of duk_config.h: a whole line.
function(_duk_option from to)
  _duk_replace(_duk_config duk_config.h "${from}\n" "${to}\n")
  set(_duk_config "${_duk_config}" PARENT_SCOPE)
endfunction()
_duk_option("#undef DUK_USE_INTERRUPT_COUNTER" "#define DUK_USE_INTERRUPT_COUNTER")
_duk_option("#undef DUK_USE_EXEC_TIMEOUT_CHECK"
  "extern \"C++\" int gamehost_duk_exec_timeout(void* udata);\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) gamehost_duk_exec_timeout(udata)")
_duk_option("#undef DUK_USE_CPP_EXCEPTIONS" "#define DUK_USE_CPP_EXCEPTIONS")
# Written through a copy so that an unchanged configuration does not rebuild the engine.
file(WRITE ${_duk}/duk_config.h.new "${_duk_config}")
configure_file(${_duk}/duk_config.h.new ${_duk}/duk_config.h COPYONLY)

# Source patch points, each checked to apply. Native built-ins run outside the bytecode loop that
# checks the time-out, and one instruction may copy megabytes (the bytecode loop asks only every
# 256K instructions), so long work would escape the time limit: every property read, write, test
# and deletion (what array and string built-ins do per element), every step of the
# regular-expression matcher, and every 256 bytes the engine allocates or makes into a string add
# to a per-thread work count, and every 64K units of work the time-out is asked. Past the deadline a RangeError is thrown and the bytecode loop is set to
# throw again at its next instruction, as its own time-out does, so a try/catch around the
# built-in cannot carry on. One match is also held to far fewer steps (well under a second)
# than the engine's default of a billion (tens of seconds).
file(READ ${DUKTAPE_SOURCE_DIR}/duktape.c _duk_source)
function(_duk_patch from to)
  _duk_replace(_duk_source duktape.c "${from}" "${to}")
  set(_duk_source "${_duk_source}" PARENT_SCOPE)
endfunction()
_duk_patch("#define DUK_RE_EXECUTE_STEPS_LIMIT 1000000000L /* 1e9 */"
  "#define DUK_RE_EXECUTE_STEPS_LIMIT 10000000L")
set(_work_check [=[static thread_local duk_uint32_t duk__gamehost_work_done = 0;
#define DUK__GAMEHOST_WORK_CHECK 65536U
/* Adds work; every 64K units asks the time-out (true: the turn is over). An overdue turn leaves
 * the count at its mark, so the next check that can throw asks again at once. */
DUK_LOCAL duk_bool_t duk__gamehost_overdue(duk_heap *heap, duk_size_t units) {
	if (units < DUK__GAMEHOST_WORK_CHECK - duk__gamehost_work_done) {
		duk__gamehost_work_done += (duk_uint32_t) units;
		return 0;
	}
	duk__gamehost_work_done = 0;
	if (heap->creating_error) return 0;
	if (!DUK_USE_EXEC_TIMEOUT_CHECK(heap->heap_udata)) return 0;
	duk__gamehost_work_done = DUK__GAMEHOST_WORK_CHECK;
	return 1;
}
DUK_LOCAL void duk__gamehost_work_units(duk_hthread *thr, duk_size_t units) {
	if (duk__gamehost_overdue(thr->heap, units)) {
		duk__gamehost_work_done = 0;
		thr->interrupt_init = 0;
		thr->interrupt_counter = 0;
		DUK_ERROR_RANGE(thr, "execution timeout");
	}
}
DUK_LOCAL void duk__gamehost_work(duk_hthread *thr) {
	duk__gamehost_work_units(thr, 1);
}
/* A unit per 256 bytes made or copied: a turn copying megabytes per step asks the clock every
 * 16 MB. No error can be thrown from an allocation, so an overdue turn has the bytecode loop
 * interrupted at its next instruction instead (and a built-in at its next check). */
#define DUK__GAMEHOST_BYTE_UNITS(bytes) (1U + ((duk_size_t) (bytes) >> 8))
DUK_LOCAL void duk__gamehost_allocating(duk_heap *heap, duk_size_t bytes) {
	if (duk__gamehost_overdue(heap, DUK__GAMEHOST_BYTE_UNITS(bytes)) && heap->curr_thread != NULL) {
		heap->curr_thread->interrupt_counter = 0;
	}
}
]=])
set(_alloc_slowpath "DUK_LOCAL DUK_NOINLINE_PERF DUK_COLD void *duk__heap_mem_alloc_slowpath(duk_heap *heap, duk_size_t size) {
")
_duk_patch("${_alloc_slowpath}" "${_work_check}${_alloc_slowpath}")
foreach(_head
    "DUK_INTERNAL DUK_INLINE_PERF DUK_HOT void *duk_heap_mem_alloc(duk_heap *heap, duk_size_t size) {
	void *res;
"
    "DUK_INTERNAL DUK_INLINE_PERF DUK_HOT void *duk_heap_mem_realloc(duk_heap *heap, void *ptr, duk_size_t newsize) {
	void *res;
"
    "                                                                         duk_size_t newsize) {
	void *res;
")
  string(FIND "${_head}" "newsize" _is_realloc)
  if(_is_realloc EQUAL -1)
    _duk_patch("${_head}" "${_head}	duk__gamehost_allocating(heap, size);
")
  else()
    _duk_patch("${_head}" "${_head}	duk__gamehost_allocating(heap, newsize);
")
  endif()
endforeach()
# Every string made or looked up counts its bytes (concatenation, repeat, case mapping, slices).
set(_intern_checked "DUK_INTERNAL duk_hstring *duk_heap_strtable_intern_checked(duk_hthread *thr, const duk_uint8_t *str, duk_uint32_t blen) {
	duk_hstring *res;
")
_duk_patch("${_intern_checked}" "${_intern_checked}	duk__gamehost_work_units(thr, DUK__GAMEHOST_BYTE_UNITS(blen));
")
set(_getprop "DUK_INTERNAL duk_bool_t duk_hobject_getprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key) {
")
_duk_patch("${_getprop}" "${_getprop}	duk__gamehost_work(thr);
")
foreach(_head
    "DUK_INTERNAL duk_bool_t duk_hobject_hasprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key) {
"
    "duk_hobject_putprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key, duk_tval *tv_val, duk_bool_t throw_flag) {
"
    "DUK_INTERNAL duk_bool_t duk_hobject_delprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key, duk_bool_t throw_flag) {
")
  _duk_patch("${_head}" "${_head}	duk__gamehost_work(thr);
")
endforeach()
_duk_patch("		re_ctx->steps_count++;
" "		re_ctx->steps_count++;
		duk__gamehost_work(re_ctx->thr);
")
# The regular-expression compiler builds its code by inserting into the code written so far
# (each '|' moves the whole alternation built before it), so its work grows with the square of the
# pattern. Every insertion, removal and copy, and every step of folding a character class for
# case-blind matching, adds to the work count above; the bytes the compiler moves have a budget of
# their own (8 GiB, about a quarter of a second: a list of 15,000 words fits), past which a
# RangeError ends the compilation.
_duk_patch("	duk_uint32_t nranges; /* internal temporary value, used for char classes */
};" "	duk_uint32_t nranges; /* internal temporary value, used for char classes */
	duk_size_t gamehost_bytes_moved;
};")
set(_insert_u32 "DUK_LOCAL duk_uint32_t duk__insert_u32(duk_re_compiler_ctx *re_ctx, duk_uint32_t offset, duk_uint32_t x) {
")
_duk_patch("${_insert_u32}" "#define DUK__GAMEHOST_RE_MOVE_LIMIT (8UL << 30)
DUK_LOCAL void duk__gamehost_re_moved(duk_re_compiler_ctx *re_ctx, duk_size_t bytes) {
	duk__gamehost_work(re_ctx->thr);
	re_ctx->gamehost_bytes_moved += bytes;
	if (re_ctx->gamehost_bytes_moved > DUK__GAMEHOST_RE_MOVE_LIMIT) {
		DUK_ERROR_RANGE(re_ctx->thr, \"regexp compiler work limit\");
	}
}
${_insert_u32}	duk__gamehost_re_moved(re_ctx, DUK__RE_BUFLEN(re_ctx) - offset);
")
set(_insert_slice "                                 duk_uint32_t data_length) {
")
_duk_patch("${_insert_slice}" "${_insert_slice}	duk__gamehost_re_moved(re_ctx, DUK__RE_BUFLEN(re_ctx) - offset + data_length);
")
# An append copies the slice to the end; a removal moves what follows the slice.
set(_append_head "DUK_LOCAL void duk__append_slice(duk_re_compiler_ctx *re_ctx, duk_uint32_t data_offset, duk_uint32_t data_length) {
")
_duk_patch("${_append_head}" "${_append_head}	duk__gamehost_re_moved(re_ctx, data_length);
")
set(_remove_head "DUK_LOCAL void duk__remove_slice(duk_re_compiler_ctx *re_ctx, duk_uint32_t data_offset, duk_uint32_t data_length) {
")
_duk_patch("${_remove_head}" "${_remove_head}	duk__gamehost_re_moved(re_ctx, DUK__RE_BUFLEN(re_ctx) - data_offset - data_length);
")
_duk_patch("		i = r_disc + 1; /* Guarantees progress. */
" "		i = r_disc + 1; /* Guarantees progress. */
		duk__gamehost_work(re_ctx->thr);
")
file(WRITE ${_duk}/duktape.cpp.new "${_duk_source}")
configure_file(${_duk}/duktape.cpp.new ${_duk}/duktape.cpp COPYONLY)

add_library(duktape_engine STATIC ${_duk}/duktape.cpp)
target_include_directories(duktape_engine SYSTEM PUBLIC ${_duk})
# Third-party source: its own warnings are not ours to fix.
target_compile_options(duktape_engine PRIVATE -w)

# Under clang (the sanitized builds, tools/setup.sh) the sources that read
# qpdf's headers compile as C++17, each alone: in C++20 clang 16 with
# libstdc++ 12 refuses qpdf's JSON.hh (a vector of the class being defined,
# whose destructor C++20 makes constexpr). They use nothing of C++20.
function(zk_clang_qpdf_sources)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  foreach(f IN LISTS ARGN)
    if(f MATCHES "[.]cpp$")
      file(STRINGS ${f} reads REGEX "#include [<\"](qpdf/|engine/pdf/PdfDrawnStreams[.]h)")
      if(reads)
        set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS -std=c++17 SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# A library's sources that read qpdf's headers compile under clang in one
# C++17 batch of their own (a source in the build folder, NAME.cpp, that
# includes them), in place of one compiler run each: the engine's ten read
# qpdf's, the standard library's and the engine's headers once instead of ten
# times. In the list named by VAR, that source replaces them.
function(zk_clang_qpdf_batch var name)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  set(kept)
  set(batched)
  foreach(f IN LISTS ${var})
    set(reads)
    if(f MATCHES "[.]cpp$")
      file(STRINGS ${f} reads REGEX "#include [<\"](qpdf/|engine/pdf/PdfDrawnStreams[.]h)")
    endif()
    if(reads)
      list(APPEND batched ${f})
    else()
      list(APPEND kept ${f})
    endif()
  endforeach()
  list(LENGTH batched count)
  # A build that is not a unity build (ZK_UNITY=OFF) keeps them apart too.
  if(count LESS 2 OR NOT CMAKE_UNITY_BUILD)
    zk_clang_qpdf_sources(${batched})
    return()
  endif()
  set(content "")
  foreach(f IN LISTS batched)
    string(APPEND content "#include \"${f}\"\n")
  endforeach()
  set(batch ${CMAKE_BINARY_DIR}/qpdf-batches/${name}.cpp)
  # Written only when its text changes, so that a new configure compiles nothing.
  file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
  set_source_files_properties(${batch} PROPERTIES COMPILE_OPTIONS -std=c++17 SKIP_UNITY_BUILD_INCLUSION ON)
  list(APPEND kept ${batch})
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# Sources of a library: every .cpp/.c below the given folders, picked up on each
# build (new files need no CMake edit). Folders named "platform/qt" are left to
# their own libraries.
function(zk_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND result ${found})
  endforeach()
  list(FILTER result EXCLUDE REGEX "/platform/qt/")
  # In a unity build (CMAKE_UNITY_BUILD) these sources compile alone: each
  # has a helper in an anonymous namespace named as one of a sibling's.
  foreach(alone IN LISTS ZK_UNITY_ALONE)
    if(${CMAKE_SOURCE_DIR}/${alone} IN_LIST result)
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  string(MAKE_C_IDENTIFIER "${ARGN}" batch_name)
  zk_clang_qpdf_batch(result ${batch_name})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Sources per batch of a library's unity build: 32, or 16 under
# AddressSanitizer, where larger batches compile slower (docs/building.md).
# A bigger batch parses shared headers less often but rebuilds more after an
# edit; test files have their own size (ZK_UNITY_TESTS_BATCH).
if(NOT DEFINED CMAKE_UNITY_BUILD_BATCH_SIZE)
  if(ZK_SANITIZE STREQUAL "address")
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
  else()
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 32)
  endif()
endif()

# Library sources that compile alone in a unity build (zk_glob_sources).
# Each costs a batch of its own: give a file-local helper a name of its own
# rather than adding a file here.
set(ZK_UNITY_ALONE)

# Test files that compile alone in a ZK_UNITY_TESTS build: each has a helper
# named as one of another test file's of its program.
set(ZK_UNITY_TESTS_ALONE
  )

# With ZK_TESTS_PER_PROGRAM, the programs that run this many processes (the
# longest: minutes of outside programs, one test after another).
set(ZK_TEST_SHARDS_qd_app_oracle_tests 4)
set(ZK_TEST_SHARDS_zkt_engine_oracle_tests 2)
set(ZK_TEST_SHARDS_qd_app_tests 2)
# The engine's own tests: a minute and a half in one process under
# AddressSanitizer, which otherwise ran alone at the end.
set(ZK_TEST_SHARDS_zkt_engine_tests 2)

# The regular expression (into ${out}) that finds, in a test file, the
# definition of a test that a pattern of a GoogleTest filter selects:
# "Suite.Name", with the wildcards * and ? (a filter's patterns stand between
# colons; one with a negative part, after "-", is not taken).
function(zk_test_pattern_regex pattern out)
  if(NOT pattern MATCHES "^[A-Za-z0-9_*?]+[.][A-Za-z0-9_*?]+$")
    message(FATAL_ERROR "ZK_TEST_FILTER: \"${pattern}\" is not a pattern Suite.Name of letters, digits, _, * and ?")
  endif()
  set(space "[ \t\r\n]*")
  string(REPLACE "*" "[A-Za-z0-9_]*" p "${pattern}")
  string(REPLACE "?" "[A-Za-z0-9_]" p "${p}")
  string(REPLACE "." "${space},${space}" p "${p}")
  set(${out} "TEST[A-Z_]*\\(${space}${p}${space}\\)" PARENT_SCOPE)
endfunction()

# After the whole configuration: every pattern of ZK_TEST_FILTER names a test
# (a renamed or moved test would otherwise silently drop out of the run).
function(zk_check_test_filter)
  get_property(found GLOBAL PROPERTY ZK_TEST_FILTER_FOUND)
  string(REPLACE ":" ";" patterns "${ZK_TEST_FILTER}")
  foreach(p IN LISTS patterns)
    if(NOT p STREQUAL "" AND NOT p IN_LIST found)
      message(FATAL_ERROR "ZK_TEST_FILTER: no test file defines a test \"${p}\"")
    endif()
  endforeach()
endfunction()

# The options of the test code (the test programs' own files).
function(zk_test_code_options target)
  # The test code itself is compiled with little optimisation (the
  # libraries under test keep theirs): test files are long runs of
  # expanded assertions that -O2 takes three times as long to compile.
  # Builds made only to run the tests (sanitized ones, and those without
  # debug information) compile it without any (a quarter less); under
  # AddressSanitizer the test code itself keeps the address checks but not
  # the checks of its own arithmetic and casts, which cost a fifth of its
  # compile time (the libraries under test keep every check), and makes its
  # address checks calls to the sanitizer's library (ZK_ASAN_CALL_CHECKS,
  # the top CMakeLists.txt).
  if(ZK_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined ${ZK_ASAN_CALL_CHECKS})
  elseif(ZK_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  elseif(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$" AND NOT ZK_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -O0)
  elseif(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    target_compile_options(${target} PRIVATE -O1 -g1)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    ZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZK_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# The headers nearly every test file reads (GoogleTest's and the standard
# library's), precompiled once per build where ZK_QUICK_OPTIONS_tests_pch is
# set (a build only for running the tests, without a sanitizer): every test
# program whose files compile with the same options shares them (target
# zk_test_headers), and each of its batches reads the compiled form in place
# of the text. The files still include what they use, so that they compile
# without it too.
set(ZK_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <condition_variable> <cstdio> <cstdlib>
  <cstring> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <random>
  <set> <sstream> <string> <thread> <vector>)
function(zk_test_precompiled_headers target)
  if(NOT ZK_QUICK_OPTIONS_tests_pch)
    return()
  endif()
  # A program linking Qt, directly or through a library, compiles with Qt's
  # definitions and -fPIC, with which the shared header would not be taken:
  # it has none.
  set(pending ${ZT_LIBS})
  set(seen)
  while(pending)
    list(POP_FRONT pending lib)
    if(lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    if(lib MATCHES "^Qt|_qt$")
      return()
    endif()
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
      if(links)
        list(APPEND pending ${links})
      endif()
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${lib} LINK_LIBRARIES)
        if(links)
          list(APPEND pending ${links})
        endif()
      endif()
    endif()
  endwhile()
  if(NOT TARGET zk_test_headers)
    set(source ${CMAKE_BINARY_DIR}/tests/zk_test_headers.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// The test programs' precompiled headers are compiled with this file.\n")
    endif()
    add_library(zk_test_headers OBJECT ${source})
    set_property(TARGET zk_test_headers PROPERTY UNITY_BUILD OFF)
    # Compiled as the programs' own files are (-fPIE, not a library's
    # -fPIC): the compiler takes a precompiled header only with those.
    set_property(TARGET zk_test_headers PROPERTY POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(zk_test_headers PRIVATE -fPIE -pthread)
    zk_test_code_options(zk_test_headers)
    target_link_libraries(zk_test_headers PRIVATE GTest::gtest Threads::Threads)
    target_precompile_headers(zk_test_headers PRIVATE ${ZK_TEST_PRECOMPILED_HEADERS})
    # ccache keeps objects compiled with a precompiled header only when told
    # that its time stamps and definitions need not be hashed.
    if(CCACHE_PROGRAM)
      set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CCACHE_PROGRAM})
      set_property(TARGET zk_test_headers PROPERTY CXX_COMPILER_LAUNCHER ${launcher})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM zk_test_headers)
  if(CCACHE_PROGRAM)
    get_property(launcher TARGET zk_test_headers PROPERTY CXX_COMPILER_LAUNCHER)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endfunction()

# One GoogleTest executable per library, and one more per extra label.
# Test files live in tests/<folders>; a file below a sub-folder named
# oracle/, keyring/, server/ or display/ goes into an executable of its own
# that carries that second label. Keyring tests run under their own D-Bus
# session with a throwaway keyring (tests/tools/with-keyring.sh).
function(zk_add_tests name label)
  cmake_parse_arguments(ZT "" "NARROW_DIR" "DIRS;LIBS;NARROW_LIBS" ${ARGN})
  # Once the folder's tests are all registered, their time limits and
  # costs are set (zk_scale_test_timeouts).
  get_property(scaled DIRECTORY PROPERTY ZK_TIMEOUTS_SCALED)
  if(NOT scaled)
    set_property(DIRECTORY PROPERTY ZK_TIMEOUTS_SCALED ON)
    cmake_language(DEFER CALL zk_scale_test_timeouts)
  endif()
  set(all)
  foreach(dir IN LISTS ZT_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    # Tests of the Qt bridges belong to their own library's executable.
    if(NOT dir MATCHES "platform/qt")
      list(FILTER found EXCLUDE REGEX "/platform/qt/")
    endif()
    list(APPEND all ${found})
  endforeach()
  # ZK_TEST_FILES_MATCHING (a regular expression): only the test files with
  # a test whose suite or name matches it are compiled, with the helper files
  # that hold no test (a build that runs only those tests).
  # ZK_TEST_FILES_MATCHING_<name> does the same for the programs of one
  # library only (e.g. ZK_TEST_FILES_MATCHING_qd_app), in place of the first.
  # ZK_TEST_FILTER (a GoogleTest filter, see zk_test_pattern_regex) does the
  # same for exactly the tests it names, in place of both; a program left
  # with no test it names is then not made at all, nor the libraries it
  # alone would link.
  set(matching "${ZK_TEST_FILES_MATCHING}")
  if(NOT "${ZK_TEST_FILES_MATCHING_${name}}" STREQUAL "")
    set(matching "${ZK_TEST_FILES_MATCHING_${name}}")
  endif()
  set(named "")
  if(NOT "${ZK_TEST_FILTER}" STREQUAL "")
    string(REPLACE ":" ";" patterns "${ZK_TEST_FILTER}")
    list(REMOVE_ITEM patterns "")
    set(regexes)
    foreach(p IN LISTS patterns)
      zk_test_pattern_regex("${p}" one)
      list(APPEND regexes "${one}")
    endforeach()
    list(JOIN regexes "|" named)
    set(matching "")
    get_property(checked GLOBAL PROPERTY ZK_TEST_FILTER_CHECKED)
    if(NOT checked)
      set_property(GLOBAL PROPERTY ZK_TEST_FILTER_CHECKED ON)
      cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zk_check_test_filter)
    endif()
  endif()
  set(with_tests)
  if(matching OR named)
    set(kept)
    foreach(f IN LISTS all)
      file(READ ${f} text)
      if(NOT text MATCHES "TEST[A-Z_]*\\(")
        list(APPEND kept ${f})
      elseif(named AND text MATCHES "${named}")
        list(APPEND kept ${f})
        list(APPEND with_tests ${f})
        foreach(p one IN ZIP_LISTS patterns regexes)
          if(text MATCHES "${one}")
            set_property(GLOBAL APPEND PROPERTY ZK_TEST_FILTER_FOUND "${p}")
          endif()
        endforeach()
      elseif(matching AND text MATCHES "TEST[A-Z_]*\\([^)]*(${matching})")
        list(APPEND kept ${f})
      endif()
    endforeach()
    set(all ${kept})
  endif()
  # ZK_TEST_FILES_EXCEPT_<name> (a regular expression): the test files of
  # that library's programs whose every test belongs to a suite whose name
  # it matches from the start are left out (a build whose run skips those
  # suites: another build runs them). A file with any other test stays.
  if(NOT "${ZK_TEST_FILES_EXCEPT_${name}}" STREQUAL "")
    set(kept)
    foreach(f IN LISTS all)
      file(READ ${f} text)
      string(REGEX MATCHALL "TEST[A-Z_]*\\([ \t\r\n]*[A-Za-z0-9_]+" tests "${text}")
      set(elsewhere FALSE)
      if(tests)
        set(elsewhere TRUE)
        foreach(t IN LISTS tests)
          string(REGEX REPLACE "^TEST[A-Z_]*\\([ \t\r\n]*" "" suite "${t}")
          if(NOT suite MATCHES "^(${ZK_TEST_FILES_EXCEPT_${name}})")
            set(elsewhere FALSE)
            break()
          endif()
        endforeach()
      endif()
      if(NOT elsewhere)
        list(APPEND kept ${f})
      endif()
    endforeach()
    set(all ${kept})
  endif()
  if(NOT all)
    return()
  endif()
  # NARROW_DIR <folder> NARROW_LIBS <libraries>: a build of only some tests
  # whose every test file lies below tests/<folder> links those libraries in
  # place of LIBS, which then need not be compiled.
  if(ZT_NARROW_DIR AND (matching OR named))
    set(narrow ON)
    foreach(f IN LISTS all)
      if(NOT f MATCHES "^${CMAKE_SOURCE_DIR}/tests/${ZT_NARROW_DIR}/")
        set(narrow OFF)
        break()
      endif()
    endforeach()
    if(narrow)
      set(ZT_LIBS ${ZT_NARROW_LIBS})
    endif()
  endif()
  foreach(extra IN ITEMS "" oracle keyring server display)
    set(files ${all})
    if(extra STREQUAL "")
      list(FILTER files EXCLUDE REGEX "/(oracle|keyring|server|display)/")
      set(exe ${name}_tests)
      set(labels ${label})
    else()
      list(FILTER files INCLUDE REGEX "/${extra}/")
      set(exe ${name}_${extra}_tests)
      set(labels ${label} ${extra})
    endif()
    if(NOT files)
      continue()
    endif()
    if(named)
      set(tested OFF)
      foreach(f IN LISTS files)
        if(f IN_LIST with_tests)
          set(tested ON)
          break()
        endif()
      endforeach()
      if(NOT tested)
        continue()
      endif()
    endif()
    add_executable(${exe} ${files})
    zk_clang_qpdf_sources(${files})
    # With ZK_UNITY_TESTS the test files compile in batches too (GoogleTest's
    # headers and the assertions' templates are then compiled once per batch,
    # which halves the time); files whose helpers clash with another's
    # compile alone (ZK_UNITY_TESTS_ALONE).
    if(ZK_UNITY_TESTS)
      set_property(TARGET ${exe} PROPERTY UNITY_BUILD ON)
      # A fixture in one file's anonymous namespace is, in a batch, a base
      # "from another file" to GCC: the warning says nothing about the tests.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
      endif()
      set(batched)
      foreach(f IN LISTS files)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
        if(rel IN_LIST ZK_UNITY_TESTS_ALONE)
          set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        else()
          list(APPEND batched ${f})
        endif()
      endforeach()
      zk_unity_test_batches(${exe} ${batched})
    else()
      set_property(TARGET ${exe} PROPERTY UNITY_BUILD OFF)
    endif()
    zk_test_code_options(${exe})
    zk_test_precompiled_headers(${exe})
    target_link_libraries(${exe} PRIVATE ${ZT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    if(extra STREQUAL "keyring")
      set_property(TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR
        ${CMAKE_SOURCE_DIR}/tests/tools/with-keyring.sh)
    elseif(extra STREQUAL "display")
      # A virtual X server and a D-Bus session of their own.
      set_property(TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR
        ${CMAKE_SOURCE_DIR}/tests/tools/with-display.sh)
    endif()
    if(ZK_TESTS_PER_PROGRAM)
      # Every test of the program in one process: sanitized programs start
      # slowly, and a process per test pays that a thousand times.
      if(extra STREQUAL "keyring" OR extra STREQUAL "display")
        # ZK_TESTS_ALONE_<program> (a GoogleTest filter): those tests run in
        # a process of their own (<program>.alone), the rest without them.
        set(filter)
        if(NOT "${ZK_TESTS_ALONE_${exe}}" STREQUAL "")
          set(filter --gtest_filter=-${ZK_TESTS_ALONE_${exe}})
          add_test(NAME ${exe}.alone COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/with-${extra}.sh $<TARGET_FILE:${exe}>
            --gtest_filter=${ZK_TESTS_ALONE_${exe}} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
          set_tests_properties(${exe}.alone PROPERTIES LABELS "${labels}" TIMEOUT 3600)
        endif()
        add_test(NAME ${exe} COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/with-${extra}.sh $<TARGET_FILE:${exe}>
          ${filter} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
        set_tests_properties(${exe} PROPERTIES LABELS "${labels}" TIMEOUT 3600)
      elseif(ZK_TEST_SHARDS_${exe} GREATER 1)
        # A long program runs as several processes, each with a share of
        # its tests: parallel runs are then not left waiting for its one
        # process at the end.
        math(EXPR last "${ZK_TEST_SHARDS_${exe}} - 1")
        foreach(shard RANGE ${last})
          add_test(NAME ${exe}.shard${shard}
            COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/gtest-share.sh ${shard} ${ZK_TEST_SHARDS_${exe}} $<TARGET_FILE:${exe}>
            WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
          set_tests_properties(${exe}.shard${shard} PROPERTIES LABELS "${labels}" TIMEOUT 3600)
        endforeach()
      else()
        add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
        set_tests_properties(${exe} PROPERTIES LABELS "${labels}" TIMEOUT 3600)
      endif()
      continue()
    endif()
    # A list inside PROPERTIES must keep its semicolons escaped.
    string(REPLACE ";" "\\\\\\\\\\\\\\;" labels "${labels}")
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES LABELS "${labels}" TIMEOUT 600)
  endforeach()
endfunction()

# Puts test files into batches of up to ZK_UNITY_TESTS_BATCH files that
# compile as one (UNITY_GROUP), never two files in one batch that define the
# same name at the top of a file, themselves or in the test headers they
# include (a helper, type, constant or macro, inside an anonymous namespace or
# not): in one compiler run two such helpers would fail to compile, or worse,
# overload each other so that one file silently calls the other's. Files that
# take the name from one same header go together; files of one batch bring
# in the same namespaces (using namespace), so that none sees another's.
# Names are read from lines that start in the first column, as this
# project's formatting writes every definition at namespace scope; a clash
# this misses is a compile error, and the file then goes into
# ZK_UNITY_TESTS_ALONE.
set(ZK_UNITY_TESTS_BATCH 16 CACHE STRING "Test files per batch of a ZK_UNITY_TESTS build")

# The names a file defines at the top (into ${out}).
function(zk_top_level_names path out)
  # The file's lines as a list: brackets and semicolons, which would join or
  # split list items, are changed first.
  file(READ ${path} text)
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\\" "/" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(FILTER lines INCLUDE REGEX "^[A-Za-z_#]")
  set(names)
  # GoogleTest's namespace named without its leading "::" is ambiguous
  # beside a nested namespace "testing" that a using directive brings in.
  file(STRINGS ${path} bare REGEX "(^|[^:A-Za-z_0-9])testing::")
  if(bare)
    list(APPEND names "testing|namespace testing")
  endif()
  foreach(line IN LISTS lines)
    if(line MATCHES "^namespace[ ]+([A-Za-z_:]*::([A-Za-z_][A-Za-z_0-9]*))")
      list(APPEND names "${CMAKE_MATCH_2}|namespace ${CMAKE_MATCH_1}")
      continue()
    elseif(line MATCHES "^using namespace[ ]+([A-Za-z_:]+)")
      # What the file brings in: files of one batch bring in the same.
      list(APPEND names "|using ${CMAKE_MATCH_1}")
      continue()
    elseif(line MATCHES "^(namespace|TEST|TYPED_TEST|INSTANTIATE_|MATCHER|ACTION|extern \"C\"|#[ ]*(include|if|endif|else|pragma))")
      continue()
    elseif(line MATCHES "^#[ ]*define[ ]+([A-Za-z_][A-Za-z_0-9]*)")
    elseif(line MATCHES "^(template[ ]*<.*>[ ]*)?(struct|class|union|enum|enum class|enum struct)[ ]+([A-Za-z_][A-Za-z_0-9]*)")
      set(CMAKE_MATCH_1 ${CMAKE_MATCH_3})
    elseif(line MATCHES "^using[ ]+([A-Za-z_][A-Za-z_0-9]*)[ ]*=")
    elseif(line MATCHES "^using[ ]+([A-Za-z_:]*::([A-Za-z_][A-Za-z_0-9]*))[ ]*;")
      # A name brought in from a namespace: the same as where it comes from.
      list(APPEND names "${CMAKE_MATCH_2}|${CMAKE_MATCH_1}")
      continue()
    elseif(line MATCHES "^[A-Za-z_][^(=]*[ *&]([A-Za-z_][A-Za-z_0-9]*)[ ]*[(=<{]")
    else()
      continue()
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The test headers (below tests/) a file includes, directly or through others.
function(zk_test_headers path out)
  set(seen)
  set(pending ${path})
  while(pending)
    list(POP_FRONT pending current)
    file(STRINGS ${current} includes REGEX "^#[ ]*include[ ]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#[ ]*include[ ]+\"([^\"]+)\".*" "\\1" name "${line}")
      get_filename_component(folder ${current} DIRECTORY)
      foreach(candidate ${folder}/${name} ${CMAKE_SOURCE_DIR}/tests/${name} ${CMAKE_SOURCE_DIR}/${name})
        if(candidate MATCHES "^${CMAKE_SOURCE_DIR}/tests/" AND EXISTS ${candidate} AND NOT candidate IN_LIST seen)
          list(APPEND seen ${candidate})
          list(APPEND pending ${candidate})
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(zk_unity_test_batches exe)
  set_property(TARGET ${exe} PROPERTY UNITY_BUILD_MODE GROUP)
  set(open)
  set(count 0)
  foreach(f IN LISTS ARGN)
    # Each name with where it comes from (the file or one of its headers).
    zk_top_level_names(${f} own)
    set(keys)
    foreach(n IN LISTS own)
      if(n MATCHES "[|]")
        list(APPEND keys "${n}")
      else()
        list(APPEND keys "${n}|${f}")
      endif()
    endforeach()
    zk_test_headers(${f} headers)
    foreach(h IN LISTS headers)
      string(MAKE_C_IDENTIFIER "${h}" id)
      if(NOT DEFINED zk_names_of_${id})
        zk_top_level_names(${h} zk_names_of_${id})
      endif()
      foreach(n IN LISTS zk_names_of_${id})
        if(n MATCHES "[|]")
          list(APPEND keys "${n}")
        else()
          list(APPEND keys "${n}|${h}")
        endif()
      endforeach()
    endforeach()
    # Each name's origins, in one string; the namespaces brought in.
    set(fnames)
    set(brought)
    foreach(key IN LISTS keys)
      if(key MATCHES "^[|](.*)")
        list(APPEND brought "${CMAKE_MATCH_1}")
        continue()
      endif()
      string(REPLACE "|" ";" parts "${key}")
      list(GET parts 0 n)
      list(GET parts 1 origin)
      if(NOT n IN_LIST fnames)
        list(APPEND fnames ${n})
        set(from_${n})
      endif()
      list(APPEND from_${n} ${origin})
    endforeach()
    foreach(n IN LISTS fnames)
      list(REMOVE_DUPLICATES from_${n})
      list(SORT from_${n})
      string(REPLACE ";" "," from_${n} "${from_${n}}")
    endforeach()
    # The batches that hold one of the names from elsewhere.
    set(taken)
    foreach(n IN LISTS fnames)
      foreach(b IN LISTS zk_batches_of_${n})
        if(NOT "${zk_origin_${b}_${n}}" STREQUAL "${from_${n}}")
          list(APPEND taken ${b})
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES brought)
    list(SORT brought)
    string(REPLACE ";" "," brought "${brought}")
    set(chosen "")
    foreach(b IN LISTS open)
      if(NOT b IN_LIST taken AND "${brought_${b}}" STREQUAL "${brought}")
        set(chosen ${b})
        break()
      endif()
    endforeach()
    if("${chosen}" STREQUAL "")
      set(chosen g${count})
      math(EXPR count "${count} + 1")
      list(APPEND open ${chosen})
      set(size_${chosen} 0)
      set(brought_${chosen} "${brought}")
    endif()
    set_source_files_properties(${f} PROPERTIES UNITY_GROUP ${exe}_${chosen})
    math(EXPR size_${chosen} "${size_${chosen}} + 1")
    if(size_${chosen} GREATER_EQUAL ZK_UNITY_TESTS_BATCH)
      list(REMOVE_ITEM open ${chosen})
    endif()
    foreach(n IN LISTS fnames)
      if(NOT DEFINED zk_origin_${chosen}_${n})
        set(zk_origin_${chosen}_${n} "${from_${n}}")
        list(APPEND zk_batches_of_${n} ${chosen})
      endif()
    endforeach()
  endforeach()
endfunction()

# Multiplies the time limit of every test of the current folder by
# ZK_TIMEOUT_SCALE (sanitized programs run several times slower), and sets
# how a parallel ctest run schedules each test (zk_test_schedule): its cost,
# so that a run without the timings of an earlier one (a fresh build: CI's)
# starts the longest tests first instead of leaving one to run alone at the
# end, and the share of the cores it takes.
function(zk_scale_test_timeouts)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    # A share of a program is scheduled as the program.
    set(program ${t})
    if(t MATCHES "^(.*)[.]shard[0-9]+$")
      set(program ${CMAKE_MATCH_1})
    endif()
    get_test_property(${t} TIMEOUT timeout)
    get_test_property(${t} COST cost)
    if(NOT cost AND DEFINED ZK_TEST_SECONDS_${program})
      set_tests_properties(${t} PROPERTIES COST ${ZK_TEST_SECONDS_${program}})
    elseif(NOT cost)
      # Not measured: a short test, after the long ones.
      set_tests_properties(${t} PROPERTIES COST 1)
    endif()
    get_test_property(${t} PROCESSORS processors)
    if(NOT processors)
      set(processors 1)
    endif()
    if(program IN_LIST ZK_TESTS_WAITING)
      set(slots 1)
    else()
      math(EXPR slots "${processors} * 2")
    endif()
    set_tests_properties(${t} PROPERTIES PROCESSORS ${slots})
    if(timeout)
      math(EXPR timeout "${timeout} * ${ZK_TIMEOUT_SCALE}")
      set_tests_properties(${t} PROPERTIES TIMEOUT ${timeout})
    endif()
  endforeach()
endfunction()

# How a parallel ctest run schedules the tests of this folder. ctest runs
# them with twice as many slots as it has cores (tools/setup.sh: -j twice
# its jobs): a test takes two slots for each core it keeps busy (its
# PROCESSORS doubled), one where it mostly waits (for its servers, sockets,
# child processes and timers: at most half a core), so that two waiting tests
# run beside a busy one, or four beside each other, and the cores stay busy
# without more work than cores. The arguments, by rows:
#   zk_test_schedule(
#     <test> <seconds> <seconds sanitized> busy|waits
#     ...)
# with the seconds the test took in a ctest run on two cores (the normal
# build, and under AddressSanitizer; "-" where the test command does not run
# it on that build): ctest starts the longest first. A row that names a
# program run in shares (<program>.shard<N>) holds for each of its shares.
# A test without a row counts as short (a second) and busy; a test that runs
# for long gets a row.
macro(zk_test_schedule)
  set(zk_rows ${ARGN})
  list(LENGTH zk_rows zk_count)
  set(zk_i 0)
  while(zk_i LESS zk_count)
    list(SUBLIST zk_rows ${zk_i} 4 zk_row)
    list(GET zk_row 0 zk_name)
    list(GET zk_row 1 zk_normal)
    list(GET zk_row 2 zk_sanitized)
    list(GET zk_row 3 zk_kind)
    # A build that was not measured takes the other's seconds.
    if(ZK_SANITIZE AND NOT zk_sanitized STREQUAL "-" OR zk_normal STREQUAL "-")
      set(zk_seconds ${zk_sanitized})
    else()
      set(zk_seconds ${zk_normal})
    endif()
    if(NOT zk_seconds STREQUAL "-")
      set(ZK_TEST_SECONDS_${zk_name} ${zk_seconds})
    endif()
    if(zk_kind STREQUAL "waits")
      list(APPEND ZK_TESTS_WAITING ${zk_name})
    elseif(NOT zk_kind STREQUAL "busy")
      message(FATAL_ERROR "zk_test_schedule: ${zk_name}: \"${zk_kind}\" is neither busy nor waits")
    endif()
    math(EXPR zk_i "${zk_i} + 4")
  endwhile()
endmacro()

# zk_link_reached_code(program [SECTIONED library...]): the command-line
# program links only the code it reaches and the shared libraries that code
# calls. The program's own files and the static libraries named put each
# function and datum in a section of its own; the linker drops the sections
# nothing reaches, then the shared libraries nothing left calls. A static
# library of the core or the engine is compiled in batches that mix what a
# tool needs with what only the application calls (network, keychain, ICU),
# and without this a tool loads every shared library any of them names:
# dozens, whose loading and binding took most of a short run. The program is
# linked without -rdynamic, which would keep every function as an exported
# symbol: a crash report names its frames by address (addr2line names them
# from the debug information). The sections make the libraries' objects a
# few per cent larger and cost no compile time that shows; the other
# programs link them as before.
function(zk_link_reached_code program)
  cmake_parse_arguments(ZR "" "" "SECTIONED" ${ARGN})
  foreach(target IN LISTS program ZR_SECTIONED)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
  get_target_property(options ${program} LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options -rdynamic)
    set_target_properties(${program} PROPERTIES LINK_OPTIONS "${options}")
  endif()
  target_link_options(${program} PRIVATE -Wl,--gc-sections -Wl,--as-needed)
endfunction()

# The shared-object name (its SONAME) of the library file LIBRARY, for a
# program that opens the library itself when it first needs it; WHAT names it
# in the error when the file is missing or has none.
function(zk_shared_object_name out library what)
  set(name "")
  if(library)
    execute_process(COMMAND objdump -p ${library} OUTPUT_VARIABLE dynamic ERROR_QUIET)
    string(REGEX MATCH "SONAME +([^ \n]+)" match "${dynamic}")
    set(name "${CMAKE_MATCH_1}")
  endif()
  if(NOT name)
    message(FATAL_ERROR "The shared-object name of ${what} is unknown (objdump -p ${library})")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

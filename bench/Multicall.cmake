# zk_bench_multicall(<program> OUTPUT_DIRECTORY <dir> ENTRIES <name> <source> <link-dir>...
#                    [BATCH <n>] [LIBRARIES <lib>...] [DEFINITIONS <def>...])
#
# Benchmark programs compiled into one program: their sources are compiled
# BATCH to a translation unit (the headers they share are read once per batch
# instead of once per program, and one link replaces one per program), each
# file's main renamed. The program
# runs the benchmark its name asks for (bench/Multicall.h); each <name> is a
# link to it in <link-dir>, where that benchmark's own program was, and a
# target of that name builds it. The link's path is the target's property
# ZK_PROGRAM: $<TARGET_PROPERTY:<name>,ZK_PROGRAM>.
#
# Sources of one batch share a translation unit: two of them may not define
# the same name at file scope, even in an anonymous namespace.
function(zk_bench_multicall program)
  cmake_parse_arguments(M "" "OUTPUT_DIRECTORY;BATCH" "ENTRIES;LIBRARIES;DEFINITIONS" ${ARGN})
  if(NOT M_BATCH)
    set(M_BATCH 8)
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${program}_sources)
  list(LENGTH M_ENTRIES length)
  math(EXPR last "${length} / 3 - 1")
  set(batch "")
  set(batch_number 0)
  set(parts "")
  set(declarations "")
  set(table "")
  set(links "")
  foreach(i RANGE ${last})
    math(EXPR at "${i} * 3")
    list(GET M_ENTRIES ${at} name)
    math(EXPR at "${at} + 1")
    list(GET M_ENTRIES ${at} source)
    math(EXPR at "${at} + 1")
    list(GET M_ENTRIES ${at} link_dir)
    string(MAKE_C_IDENTIFIER "${name}" id)
    # Named from the source folder (an include folder of the program), so
    # that checkouts in other folders share the compiler cache.
    file(RELATIVE_PATH source "${CMAKE_SOURCE_DIR}" "${source}")
    # A file of Google Benchmark registrations has them held apart until
    # its benchmark runs (bench/MulticallBenchmarks.h).
    file(STRINGS ${CMAKE_SOURCE_DIR}/${source} registrations REGEX "BENCHMARK")
    if(registrations)
      string(APPEND batch
        "#include \"bench/MulticallBenchmarks.h\"\n"
        "#define RegisterBenchmarkInternal(benchmark) ZkbenchHold(${i}, benchmark)\n")
      set(before_main "zkbench::registerHeld(${i}); ")
    else()
      set(before_main "")
    endif()
    string(APPEND batch
      "#define main zkbench_main_${id}\n"
      "#include \"${source}\"\n"
      "#undef main\n"
      "#undef RegisterBenchmarkInternal\n"
      "namespace zkbench {\n"
      "int entry_${id}(int argc, char **argv) { ${before_main}return callMain(zkbench_main_${id}, argc, argv); }\n"
      "}\n")
    string(APPEND declarations "int entry_${id}(int argc, char **argv);\n")
    string(APPEND table "    {\"${name}\", zkbench::entry_${id}},\n")
    list(APPEND links COMMAND ${CMAKE_COMMAND} -E make_directory ${link_dir}
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${program}> ${link_dir}/${name})
    add_custom_target(${name})
    add_dependencies(${name} ${program})
    set_target_properties(${name} PROPERTIES ZK_PROGRAM ${link_dir}/${name})
    math(EXPR count "${i} + 1")
    math(EXPR rest "${count} % ${M_BATCH}")
    if(rest EQUAL 0 OR i EQUAL last)
      file(CONFIGURE OUTPUT ${generated}/part${batch_number}.cpp
        CONTENT "// Written by bench/Multicall.cmake.\n#include \"bench/Multicall.h\"\n\n${batch}" @ONLY)
      list(APPEND parts ${generated}/part${batch_number}.cpp)
      math(EXPR batch_number "${batch_number} + 1")
      set(batch "")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${generated}/main.cpp
    CONTENT "// Written by bench/Multicall.cmake.\n#include \"bench/Multicall.h\"\n\nnamespace zkbench {\n${declarations}}\n\nint main(int argc, char **argv)\n{\n    static const zkbench::Entry entries[] = {\n${table}    };\n    return zkbench::dispatch(entries, int(sizeof entries / sizeof entries[0]), argc, argv);\n}\n" @ONLY)
  add_executable(${program} ${parts} ${generated}/main.cpp)
  # The parts are batches already.
  set_target_properties(${program} PROPERTIES UNITY_BUILD OFF RUNTIME_OUTPUT_DIRECTORY ${M_OUTPUT_DIRECTORY})
  target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${program} PRIVATE ${M_DEFINITIONS})
  target_link_libraries(${program} PRIVATE ${M_LIBRARIES})
  add_custom_command(TARGET ${program} POST_BUILD ${links} VERBATIM)
endfunction()

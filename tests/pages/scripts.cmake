# (Only when the developer tools, zktex among them, are built.)
if(NOT TARGET zktex)
  return()
endif()
# Documents that write files with \openout and \write: the transcripts and
# the written files are compared with Debian's etex.
set(ZK_PAGES_WRITES_READY ON)
file(GLOB ZK_PAGES_WRITES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/pages/writes/*.tex)
foreach(doc IN LISTS ZK_PAGES_WRITES)
  get_filename_component(stem ${doc} NAME_WE)
  add_test(NAME tex.writes.${stem}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/pages/compare-writes.sh $<TARGET_FILE:zktex> ${doc})
  set_tests_properties(tex.writes.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 120)
  if(NOT ZK_PAGES_WRITES_READY)
    set_tests_properties(tex.writes.${stem} PROPERTIES DISABLED TRUE)
  endif()
endforeach()

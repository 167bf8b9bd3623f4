# The command-line tools of the bibliography and index processors, run end to
# end beside Debian's bibtex and makeindex: same outputs, same exit statuses.
if(NOT TARGET zkbibtex OR NOT TARGET zkmakeindex)
  return()
endif()
foreach(pair IN ITEMS "bibtex;zkbibtex" "makeindex;zkmakeindex")
  list(GET pair 0 tool)
  list(GET pair 1 ours)
  add_test(NAME bibliography.tools.${ours}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/engine/bibliography/tools/compare-tools-with-debian.sh ${tool} $<TARGET_FILE:${ours}>)
  set_tests_properties(bibliography.tools.${ours} PROPERTIES LABELS "engine;oracle" TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()

# Plain documents set in system fonts (Latin Modern by file path, DejaVu and
# Latin Modern by name) compared with Debian's xetex: lines, pages, fonts,
# colours.
if(NOT TARGET zktex)
  return()
endif()
file(GLOB ZK_UNICODE_DOCUMENTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/unicode/*.tex)
foreach(doc IN LISTS ZK_UNICODE_DOCUMENTS)
  get_filename_component(stem ${doc} NAME_WE)
  add_test(NAME fonts.unicode.${stem}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/compare-unicode-pdf-with-xetex.sh $<TARGET_FILE:zktex> ${doc})
  set_tests_properties(fonts.unicode.${stem} PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
add_test(NAME fonts.unicode.bad-fonts
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/bad-system-fonts.sh $<TARGET_FILE:zktex>)
set_tests_properties(fonts.unicode.bad-fonts PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77)

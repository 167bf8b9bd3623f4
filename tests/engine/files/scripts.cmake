# The sample article, the LaTeX documents of the PDF tests and the plain TeX
# ones typeset from the pack alone and from the TeX Live trees: the same
# text, word boxes and fonts. Both sides are zktex's, so the test carries no
# oracle label.
if(NOT TARGET zktex OR NOT TARGET zktex_pack OR NOT TARGET zktex_formats)
  return()
endif()
file(GLOB zk_pack_latex CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/engine/output/latex/*.tex
  ${CMAKE_SOURCE_DIR}/tests/engine/output/specials/*.tex)
file(GLOB zk_pack_plain CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/engine/output/documents/*.tex)
list(TRANSFORM zk_pack_plain PREPEND "plain:")
add_test(NAME files.pack.same-as-tree
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/compare-pack-with-tree.sh $<TARGET_FILE:zktex> ${ZK_PACK_DIR}
          ${CMAKE_SOURCE_DIR}/samples/article/article.tex ${zk_pack_latex} ${zk_pack_plain})
set_tests_properties(files.pack.same-as-tree PROPERTIES LABELS "engine" TIMEOUT 900 SKIP_RETURN_CODE 77)
# Unicode runs read inputenc from the pack as the engine's own package, which
# sets the encoding the engine decodes the following lines in.
add_test(NAME files.pack.unicode-inputenc
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/unicode-inputenc-from-pack.sh $<TARGET_FILE:zktex> ${ZK_PACK_DIR})
set_tests_properties(files.pack.unicode-inputenc PROPERTIES LABELS "engine;oracle" TIMEOUT 300 SKIP_RETURN_CODE 77)

# The sample article, the LaTeX documents of the PDF tests and the plain TeX
# ones typeset from the pack alone and from the TeX Live trees: the same
# text, word boxes and fonts.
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
set_tests_properties(files.pack.same-as-tree PROPERTIES LABELS "engine;oracle" TIMEOUT 900 SKIP_RETURN_CODE 77)

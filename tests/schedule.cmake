# How a parallel ctest run schedules the long tests of every folder (see
# zk_test_schedule), read before any folder registers its tests:
# seconds each took in one ctest run of the test command on two cores (CI's:
# JOBS=2, the normal build and the one under AddressSanitizer), and whether it
# keeps a core busy or mostly waits (at most half a core: its CPU time over
# that time). A program run in shares has one row, with the seconds of its
# longest share: every share starts early, as the share that holds the
# longest tests changes when tests are added.
zk_test_schedule(
  # test                          normal  sanitized  kind
  qd_app_oracle_tests             68      67         busy
  qd_app_tests                    24      10         busy
  qd_app_server_tests             16      -          busy
  qdw_cloud_server_tests          54      -          waits
  qdw_cloud_keyring_tests         12      -          busy
  qdw_cloud_tests                 6       -          busy
  qdc_collab_server_tests         20      -          waits
  qdc_collab_oracle_tests         19      -          busy
  cloud.offline-changes           29      -          busy
  cloud.offline-changes.shapes    20      -          busy
  collab.convergence              26      -          waits
  collab.quit-keeps-typing        24      -          waits
  tex.format.corpus               22      -          busy
  tex.records.corpus              10      -          busy
  tex.compare.corpus.unicode      8       -          busy
  tex.records.woven-tex-web       8       -          busy
  files.pack.same-as-tree         14      -          busy
  gpu.drawn.article               9       -          busy
  tex.etex.corpus                 5       4          busy
  zkt_engine_tests                -       47         busy
  zkt_engine_oracle_tests         3       55         busy
  zkc_core_tests                  -       40         busy
  zkc_core_server_tests           -       16         busy
  zkt_files_tests                 -       22         busy
  zkt_files_oracle_tests          -       29         busy
  zkt_bibliography_tests          -       8          busy
  zkt_bibliography_oracle_tests   -       30         busy
  zkt_gpu_tests                   -       15         busy
  tex.compare.corpus              -       25         busy
  # The interface's programs and scripts, and the longest benchmark smoke
  # runs: seconds in one run of the test command on eight busy cores (about
  # what the rows above took on two), which before had no row and so started
  # last: the display tests, the longest of all, then ran alone at the end.
  qd_ui_display_tests             224     -          busy
  qd_ui_tests                     105     -          busy
  qd_ui_oracle_tests              14      -          busy
  marqel_button_names             32      -          busy
  # The window's scripts driven through AT-SPI that came later, in seconds
  # of one cold run of the test command on two cores (the sanitized build
  # compiling beside them): without a row they started last.
  marqel_shell_links              30      -          busy
  marqel_untitled_autosave        21      -          busy
  marqel_guide_as_root            15      -          busy
  marqel_share_popover            14      -          busy
  marqel_last_window_quits        13      -          busy
  marqel_typeset_run              16      -          busy
  marqel_hostile_files            15      -          busy
  marqel_virtual_font_loop        13      -          busy
  marqel_hostile_texts_50mb       60      -          busy
  marqel_hostile_texts_100mb      75      -          busy
  marqel_large_log                60      -          busy
  marqel_live_memory              25      -          busy
  marqel_reopen_closed            14      -          busy
  tex.documents.biblatex-localization 34  -          busy
  tex.documents.generated-100     14      -          busy
  tex.documents.scrlayer          13      -          busy
  tex.hostile.inputs              12      -          busy
  bench.cloud_cache-absorb        32      -          busy
  bench.ui.viewer                 28      -          busy
  bench.ui.editor-gutter          27      -          busy
  bench.engine.documents          17      -          busy
  bench.ui.table                  15      -          busy)

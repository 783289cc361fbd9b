# The fuzz targets and the libraries each one links: read by the libFuzzer
# build (fuzz/CMakeLists.txt) and by the regression tests that replay the
# inputs (tests/fuzz_regress/), so both build the same targets.
set(LEX_FUZZ_TARGETS
  spell_dict      # spelling dictionary: open, every entry, the block index
  word_sources    # learned-words records and word-list tokens
  rule_dict       # compiled rule dictionary: dict_check, builder, sort -u
  work_line       # the work-file line codec
  store_load      # the rule store's loader and writer
  ascii_rules     # ASCII rule lines, validate_pattern, check_at_token
  help_file       # help file reader and the viewer, headless
  host_file)      # host interface file, preference search, switches
set(LEX_FUZZ_LIBS_spell_dict   wm_core)
set(LEX_FUZZ_LIBS_word_sources wm_core)
set(LEX_FUZZ_LIBS_rule_dict    rs_pipeline)
set(LEX_FUZZ_LIBS_work_line    rs_util)
set(LEX_FUZZ_LIBS_store_load   rs_session rs_pipeline)
set(LEX_FUZZ_LIBS_ascii_rules  rs_session rs_pipeline)
set(LEX_FUZZ_LIBS_help_file    rs_help rs_ui)
set(LEX_FUZZ_LIBS_host_file    rs_install)

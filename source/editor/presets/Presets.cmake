# User presets: the file format, the preset folder and its file operations. They need the
# parameter registry only (no UI). The preset model (UserPresetModel.cpp) is tested with them.
target_sources(tessivane_editor PRIVATE
  presets/FileOperations.cpp
  presets/PresetFolder.cpp
  presets/PresetNames.cpp
  presets/UserPresetFormat.cpp
)

tessivane_add_test(editor_presets_test
  SOURCES
    tests/UserPresetFormatTest.cpp
    tests/PresetNamesTest.cpp
    tests/PresetFolderTest.cpp
    tests/PresetWriteTest.cpp
    tests/UserPresetModelTest.cpp
  LIBS tessivane_editor
)

# Two threads saving into one folder; also run under ThreadSanitizer.
tessivane_add_test(editor_presets_race_test
  SOURCES tests/PresetRaceTest.cpp
  LIBS tessivane_editor
  LABELS tsan
)

# The parser of preset files under libFuzzer (a separate clang build with TESSIVANE_FUZZ). By
# hand: preset_parser_fuzz -dict=fuzz/preset_parser.dict <scratch folder> fuzz/corpus/preset_parser
# (new inputs go to the first folder named, so the seed corpus comes second).
if(COMMAND tessivane_add_fuzzer)
  tessivane_add_fuzzer(preset_parser_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/preset_parser_fuzz.cpp
    LIBS tessivane_editor
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/preset_parser
    DICT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/preset_parser.dict
  )
endif()

# vardelo_add_test(NAME [QT] SOURCES a.cpp b.cpp LIBS lib1 lib2 [PROPERTIES name value ...])
# One GoogleTest executable; each of its cases becomes a CTest test. QT gives it a main that
# makes a QApplication (offscreen unless QT_QPA_PLATFORM says otherwise) and the scripted
# dialogs of tests/support. PROPERTIES are further CTest properties of every case (LABELS ...).
function(vardelo_add_test name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} vardelo_qt_test_main Qt6::Test GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} vardelo_test_support GTest::gtest GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    VARDELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VARDELO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    VARDELO_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus/xls")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ${T_PROPERTIES})
endfunction()

# tavik_add_gtest(NAME SOURCES... [LIBS ...] [LABELS ...])
# One GoogleTest executable registered with CTest test by test.
include(GoogleTest)
function(tavik_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main tavik_warnings)
    target_compile_definitions(${name} PRIVATE
        TAVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TAVIK_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus"
        TAVIK_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
    set(labels unit)
    if(ARG_LABELS)
        set(labels ${ARG_LABELS})
    endif()
    # Each test process gets a private in-memory registry unless it asks for a file.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${labels}" ENVIRONMENT "TAVIK_REGISTRY=:memory:")
endfunction()

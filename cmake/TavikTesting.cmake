# tavik_add_gtest(NAME SOURCES... [LIBS ...] [LABELS ...] [POSIX_ONLY]
#                 [POSIX_ONLY_TESTS Suite.Test...] [TEST_PREFIX Prefix.]
#                 [WRITES_REGISTRY] [PUTS_WINDOWS_IN_FRONT])
# One GoogleTest executable registered with CTest test by test, each test's
# name after TEST_PREFIX (for a second build of the same tests). POSIX_ONLY:
# the program tests what only our POSIX platform layer provides, and is not
# built for Windows; POSIX_ONLY_TESTS: the same for single tests (GoogleTest
# filter patterns), which Windows builds leave unregistered. Under Wine:
# WRITES_REGISTRY tests take turns at the prefix's one registry, and
# PUTS_WINDOWS_IN_FRONT tests run alone, since every program of the prefix
# shares one desktop and a filter stopped in any of them closes a player's
# full-screen window in front.
include(GoogleTest)

if(CMAKE_CROSSCOMPILING AND WIN32)
    # Debian's googletest package ships the sources: build them with the cross
    # compiler, and run every test program (discovery included) under wine.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(TAVIK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    # The DLLs the test programs import, which CMake leaves in their own folders.
    set(tavik_dll_dirs ${CMAKE_BINARY_DIR}/platform ${CMAKE_BINARY_DIR}/platform/lodrel ${CMAKE_BINARY_DIR}/module)
    list(JOIN tavik_dll_dirs ":" tavik_dll_dirs)
    set(CMAKE_CROSSCOMPILING_EMULATOR sh ${PROJECT_SOURCE_DIR}/tests/wine/run-under-wine ${TAVIK_WINEPREFIX} ${tavik_dll_dirs})
    set(tavik_gtest_main tavik_wine_test_main tavik_fault_sites)
else()
    find_package(GTest REQUIRED)
    set(tavik_gtest_main GTest::gtest_main)
endif()

# GoogleTest and the standard headers most tests include, precompiled once per
# build and shared by every test program: parsing them was a good part of each
# test file's compile time. The headers come from a program of their own,
# compiled like the test programs (position-independent executable code).
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tavik_test_pch.cpp CONTENT "int main() { return 0; }\n")
add_executable(tavik_test_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/tavik_test_pch.cpp)
target_link_libraries(tavik_test_pch PRIVATE GTest::gtest tavik_warnings)
target_precompile_headers(tavik_test_pch PRIVATE <gtest/gtest.h> <algorithm> <atomic> <chrono>
    <cstdint> <cstring> <filesystem> <fstream> <functional> <memory> <mutex> <optional>
    <sstream> <string> <thread> <vector>)

function(tavik_add_gtest name)
    cmake_parse_arguments(ARG "POSIX_ONLY;WRITES_REGISTRY;PUTS_WINDOWS_IN_FRONT" "TEST_PREFIX" "SOURCES;LIBS;LABELS;POSIX_ONLY_TESTS"
        ${ARGN})
    if(ARG_POSIX_ONLY AND WIN32)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest ${tavik_gtest_main} tavik_warnings)
    target_compile_definitions(${name} PRIVATE TAVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_precompile_headers(${name} REUSE_FROM tavik_test_pch)
    # With the standard headers precompiled, GCC 12 no longer takes their lines
    # for system headers when it inlines them, and warns falsely of std::string's
    # and std::wstring's copies reading or writing out of bounds (as in GCC bug
    # 105651, fixed in GCC 13).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
            -Wno-stringop-overread)
    endif()
    set(labels unit)
    if(ARG_LABELS)
        set(labels ${ARG_LABELS})
    endif()
    set(filter "*")
    if(WIN32 AND ARG_POSIX_ONLY_TESTS)
        list(JOIN ARG_POSIX_ONLY_TESTS ":" excluded)
        set(filter "-${excluded}")
    endif()
    # Each test process gets a private in-memory registry unless it asks for a
    # file, and only announced power notifications unless it asks for the
    # system's, so that the machine's own power events stay out of its tests.
    # Under Wine every process shares the prefix's registry: tests that write
    # settings there take turns.
    set(lock)
    if(WIN32 AND ARG_WRITES_REGISTRY)
        set(lock RESOURCE_LOCK tavik_wine_registry)
    endif()
    if(WIN32 AND ARG_PUTS_WINDOWS_IN_FRONT)
        list(APPEND lock RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
        TEST_PREFIX "${ARG_TEST_PREFIX}"
        PROPERTIES LABELS "${labels}" ENVIRONMENT "TAVIK_REGISTRY=:memory:"
        ENVIRONMENT_MODIFICATION "TAVIK_POWER_SOURCE=set:none" ${lock})
endfunction()

# tavik_test_program(VAR TARGET): the path by which a test starts TARGET's
# program. On a cross build with an emulator that is a script beside the
# program that starts it through the emulator, with absolute paths only, for
# tests that start programs with an empty environment.
function(tavik_test_program var target)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR WIN32)
        set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
        return()
    endif()
    set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/${target}-emulated)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    file(GENERATE OUTPUT ${wrapper}
        CONTENT "#!/bin/sh\nexec ${emulator} $<TARGET_FILE:${target}> \"$@\"\n"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
    set(${var} ${wrapper} PARENT_SCOPE)
endfunction()

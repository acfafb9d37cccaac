# Compiler settings shared by every target of the project.
set(TAVIK_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize= list), empty for none")
set(TAVIK_SOAK_CYCLES 5000 CACHE STRING
    "Load, play and unload cycles of the module in the long module cycle tests (label soak)")

add_library(tavik_warnings INTERFACE)
target_compile_options(tavik_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror
    -Wno-unused-parameter -Wno-missing-field-initializers)
# GCC 12 at -O3 warns falsely of overlapping copies inside std::string's own
# operator+ (GCC bug 105651, fixed in GCC 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(tavik_warnings INTERFACE -Wno-restrict)
endif()

if(TAVIK_SANITIZE)
    add_compile_options(-fsanitize=${TAVIK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${TAVIK_SANITIZE})
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# 64-bit file sizes and offsets on 32-bit POSIX targets too: a file of 2 GiB
# or more then reaches the file library's own size check instead of failing
# in the kernel with EOVERFLOW.
if(NOT WIN32)
    add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()

# Compiler settings shared by every target of the project.
set(TAVIK_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize= list), empty for none")

add_library(tavik_warnings INTERFACE)
target_compile_options(tavik_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror
    -Wno-unused-parameter -Wno-missing-field-initializers)

if(TAVIK_SANITIZE)
    add_compile_options(-fsanitize=${TAVIK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${TAVIK_SANITIZE})
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)

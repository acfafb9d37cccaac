# Cross build for Windows with Debian's mingw-w64, for the processor that the
# including toolchain file names (x86_64 or i686).
set(CMAKE_SYSTEM_NAME Windows)
set(tavik_mingw ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

# The POSIX-threads flavour: the win32 flavour of GCC 12 has no std::thread or
# std::mutex, which the test suite uses.
set(CMAKE_C_COMPILER ${tavik_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tavik_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tavik_mingw}-windres)

# Headers and libraries come from the target's tree only; programs run here.
set(CMAKE_FIND_ROOT_PATH /usr/${tavik_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++ and winpthreads) goes into each
# binary, so that a DLL needs nothing beside Windows itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

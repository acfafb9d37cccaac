# For the Linux toolchains of another architecture: pkg-config reads that
# architecture's .pc files, not the build machine's. (find_package and
# find_library look in its multiarch folders through CMAKE_LIBRARY_ARCHITECTURE.)
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig)

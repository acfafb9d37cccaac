// Where the bytes of an output named on the command line go. "-" and the
// names of the process's own descriptors (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N) stand for the descriptor, whatever it is open on; any
// other name is followed through its links to the file they end at, so that
// a replacement goes where the link points instead of over the link.
#pragma once

#include <string>

namespace tavik::render {

struct OutputTarget {
    // The descriptor the name stands for, or -1 for a name of a file.
    int descriptor = -1;
    // For a file: the name with every link followed.
    std::string path;
};

OutputTarget ResolveOutputTarget(const std::string& name);

// Whether the name stands for the command's standard output.
bool NamesStandardOutput(const std::string& name);

}  // namespace tavik::render

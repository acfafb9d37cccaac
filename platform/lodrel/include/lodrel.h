// The device maker's file-source library: the file routines that a reader
// uses for all its file access, handed out as one table.
#pragma once

#include <windows.h>

#if defined(_WIN32) && defined(LODREL_BUILDING)
#define LODRELAPI EXTERN_C __declspec(dllexport)
#elif defined(_WIN32)
#define LODRELAPI EXTERN_C __declspec(dllimport)
#else
#define LODRELAPI EXTERN_C __attribute__((visibility("default")))
#endif

// Opaque handle of an open file; null means the open failed.
typedef void* LODREL_FILE;

typedef LODREL_FILE (*PFN_FILE_OPEN)(LPCWSTR path, LPCSTR mode);
// Origins: 0 from the start, 1 from the current position, 2 from the end.
typedef int (*PFN_FILE_SEEK)(LODREL_FILE file, LONG offset, int origin);
// Returns the number of elements read: fewer than asked at the end of the file.
typedef DWORD (*PFN_FILE_READ)(void* buffer, DWORD elementSize, DWORD count, LODREL_FILE file);
typedef int (*PFN_FILE_CLOSE)(LODREL_FILE file);
// The position from the start of the file; negative on failure.
typedef LONG (*PFN_FILE_TELL)(LODREL_FILE file);

// Five routine pointers, in this order.
struct FileSourceOps {
    PFN_FILE_OPEN pfnOpen;
    PFN_FILE_SEEK pfnSeek;
    PFN_FILE_READ pfnRead;
    PFN_FILE_CLOSE pfnClose;
    PFN_FILE_TELL pfnTell;
};

// Fills all five slots of ops. The version argument names the table layout
// the caller knows (4 for the five routines above); TRUE when filled.
LODRELAPI BOOL SetupFileSourcePointers(FileSourceOps* ops, DWORD version);

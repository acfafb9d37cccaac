// Modules (kernel32) and version resources (version).
//
// An HMODULE is the load base of a shared library (or of the program): the
// address at which its ELF header is mapped. LoadLibraryW calls the
// library's own exported DllMain, if it has one, with DLL_PROCESS_ATTACH
// after its static constructors, and FreeLibrary of the last reference calls
// it with DLL_PROCESS_DETACH before its static destructors; libraries still
// loaded at exit get their detach call (reserved pointer non-null) before
// the exit runs their destructors. The layer sends no thread notifications.
//
// A file's version is a VS_FIXEDFILEINFO in an ELF note (name "Tavik",
// type 1) that tavik_add_version_resource() (cmake/TavikVersionResource.cmake)
// stamps into a target; GetFileVersionInfoW wraps it in a VS_VERSIONINFO
// block with no children, so "\\" is the one sub-block VerQueryValueW finds.
#pragma once

#include "pal/win_types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Module failures of winerror.h that only this family reports.
#define ERROR_DLL_INIT_FAILED 1114L  // DllMain answered FALSE to DLL_PROCESS_ATTACH

typedef INT_PTR(WINAPI* FARPROC)();

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

WINBASEAPI HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// FreeLibrary, then ExitThread: the thread leaves the library's code before
// the library can go, so a library's own thread may hold it loaded.
WINBASEAPI DECLSPEC_NORETURN void WINAPI FreeLibraryAndExitThread(HMODULE hLibModule,
                                                                  DWORD dwExitCode);
WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// A null name gives the program; otherwise a path names the file, and a
// bare name matches the file name of a loaded library.
WINBASEAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
// The module by name (as GetModuleHandleW) or, with FROM_ADDRESS, the one
// that holds an address; a reference is taken unless UNCHANGED_REFCOUNT.
// Only libraries that LoadLibraryW loaded count references: the program and
// the libraries it links are never unloaded. PIN is not supported.
WINBASEAPI BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
WINBASEAPI DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
WINBASEAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// A file without version information gives 0 and ERROR_RESOURCE_TYPE_NOT_FOUND
// (ERROR_RESOURCE_DATA_NOT_FOUND when it is no ELF file or a damaged one).
WINBASEAPI DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
WINBASEAPI BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen,
                                           LPVOID lpData);
WINBASEAPI BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer,
                                      UINT* puLen);

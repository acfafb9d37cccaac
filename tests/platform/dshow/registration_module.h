// What the registration test module serves, shared by the module and the
// test that loads it.
#pragma once

#include <windows.h>

#include <guiddef.h>

namespace tavik::test {

// A filter without setup data; its IAMovieSetup calls write "Register" and
// "Unregister" to the debugger output before the base answers.
constexpr GUID kSetupFilterClsid = {
    0x6B1C3E10, 0x2F4A, 0x4C7E, {0x9A, 0x51, 0x3D, 0x8E, 0x20, 0x11, 0x7C, 0x20}};
// An object without IAMovieSetup.
constexpr GUID kPlainObjectClsid = {
    0x6B1C3E10, 0x2F4A, 0x4C7E, {0x9A, 0x51, 0x3D, 0x8E, 0x20, 0x11, 0x7C, 0x21}};
// A class that cannot be created alone: VFW_E_NEEDOWNER, or the HRESULT in
// hexadecimal in the environment variable below.
constexpr GUID kOwnedObjectClsid = {
    0x6B1C3E10, 0x2F4A, 0x4C7E, {0x9A, 0x51, 0x3D, 0x8E, 0x20, 0x11, 0x7C, 0x22}};
constexpr const char* kCreationFailureVariable = "DSHOW_TEST_CREATION_FAILURE";

}  // namespace tavik::test

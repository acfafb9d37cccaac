// The filter module that was built with the command, and the filter itself,
// reached only as a player reaches it: through COM activation.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <string>

#include "com_ptr.h"

namespace tavik::cli {

// {2CB115C3-C92A-489E-95FB-02B1358D4C30}
extern const CLSID kTavikSourceClsid;

// The module next to the executable, else the one of the build tree; empty
// when neither exists.
std::string FindFilterModule();

// Loads the module and calls its DllRegisterServer (or DllUnregisterServer).
// A failure to load or to find the export is described in `error`.
HRESULT CallRegistration(const std::string& modulePath, bool registering, std::string* error);

// Where the platform keeps the user's registry, for messages.
std::string RegistryLocation();

// "registered the filter module MODULE in REGISTRY", or its unregistering
// counterpart: what a registration call that succeeded did.
std::string RegistrationDone(const std::string& modulePath, bool registering);

// "cannot register the filter module MODULE in REGISTRY: REASON", or its
// unregistering counterpart, for a registration call that failed with `hr`.
std::string RegistrationFailure(const std::string& modulePath, bool registering, HRESULT hr);

// CoCreateInstance of the filter class. When the class is not registered,
// or its registered module is gone, the module built with the command is
// registered first, and a line on stderr says so.
HRESULT CreateSourceFilter(ComPtr<IBaseFilter>* filter, std::string* error);

}  // namespace tavik::cli

// The filter module that was built or installed with the command, the one
// the registry activates, and the filter itself, reached only as a player
// reaches it: through COM activation.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <string>

#include "com_ptr.h"

namespace tavik::cli {

// The command's own module: next to the executable, else in the module
// folder of the installed layout (relative to the executable), else, for
// the build tree's own command only, the one of the build tree; empty when
// none exists.
std::string FindFilterModule();

// Makes `modulePath` the command's own module, ahead of that search: for a
// program that is built with the module but is not the command.
void UseFilterModule(const std::string& modulePath);

// The module path the registry holds for the filter class; empty for none.
std::string RegisteredModule();

// Whether the registry, read as it is, holds no key of the filter class
// (with a module or without); false when it cannot be read.
bool FilterClassAbsent();

// Whether two paths name the same file.
bool IsSameFile(const std::string& a, const std::string& b);

// "1.7.1012.0" from the module's version resource; empty when it has none.
std::string ModuleVersion(const std::string& modulePath);

// Reads the registry file, once per run: when it is damaged or cannot be
// read, one line on stderr says so (with the first bad line) and the run
// keeps the registry in memory, leaving the file as it is.
void CheckRegistryOnce();

// Where the registry lives, for messages: the file, or "memory for this run".
std::string RegistryLocation();

// The registry file in use or, once CheckRegistryOnce has set it aside,
// that file with why the registry is in memory instead.
std::string RegistryState();

// When `running` (the registered module, which activation uses) is not the
// command's own, one line on stderr says which one runs; once per run.
void NoteOtherModule(const std::string& running);

// Loads the module and calls its DllRegisterServer (or DllUnregisterServer).
// A failure to load or to find the export is described in `error`.
HRESULT CallRegistration(const std::string& modulePath, bool registering, std::string* error);

// "registered the filter module MODULE in REGISTRY", or its unregistering
// counterpart: what a registration call that succeeded did.
std::string RegistrationDone(const std::string& modulePath, bool registering);

// "cannot register the filter module MODULE in REGISTRY: REASON", or its
// unregistering counterpart, for a registration call that failed with `hr`.
std::string RegistrationFailure(const std::string& modulePath, bool registering, HRESULT hr);

// CoCreateInstance of the filter class. When the class is not registered,
// or its registered module is gone, the command's own module is registered
// first, and a line on stderr says so; a registry file that cannot be
// written then takes the registration in memory for this run.
HRESULT CreateSourceFilter(ComPtr<IBaseFilter>* filter, std::string* error);

}  // namespace tavik::cli

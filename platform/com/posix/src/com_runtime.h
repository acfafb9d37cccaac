// What the COM family's sources share: each thread's initialisation, and the
// in-process servers that activation has loaded.
#pragma once

#include <string>

#include <objbase.h>

namespace pal::com {

// Whether the calling thread has initialised COM and not yet left it.
bool ThreadHasCom();

// Counts the threads that have COM initialised. When the last one leaves,
// every loaded server is unloaded, as when Windows ends the multithreaded
// apartment: here all threads share one set of servers.
void ThreadEnteredCom();
void ThreadLeftCom();

// Loads the server at `path` unless it is loaded (then it stays loaded) and
// asks its DllGetClassObject for the class object.
HRESULT GetServerClassObject(const std::u16string& path, REFCLSID clsid, REFIID iid, void** object);

// Unloads every server whose DllCanUnloadNow answers S_OK.
void FreeUnusedServers();

}  // namespace pal::com

// The in-process servers loaded by activation. The table's lock is never held
// while a server's DllMain runs (loading and unloading happen outside it);
// only DllCanUnloadNow is called under it, so that no activation can start
// between its answer and the unloading.
#include <list>
#include <mutex>
#include <vector>

#include <objbase.h>

#include "com_runtime.h"

namespace pal::com {
namespace {

struct Server {
    std::u16string path;
    HMODULE module;
    LPFNGETCLASSOBJECT getClassObject;
    LPFNCANUNLOADNOW canUnloadNow;  // null: the server stays until the last thread leaves COM
    unsigned activations = 0;       // calls into getClassObject under way
};

struct ServerTable {
    std::mutex lock;
    std::list<Server> servers;  // nodes stay put while activations use them
    unsigned threadsInCom = 0;
};

ServerTable& Table() {
    static ServerTable* table = new ServerTable;  // lives until exit, past static destructors
    return *table;
}

template <typename Function>
Function Export(HMODULE module, LPCSTR name) {
    // Through the generic function pointer type, as GetProcAddress results are meant to be used.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Called with the table locked.
Server* Find(ServerTable& table, const std::u16string& path, HMODULE module) {
    for (Server& server : table.servers) {
        if (server.path == path || server.module == module) return &server;
    }
    return nullptr;
}

void FreeModules(const std::vector<HMODULE>& modules) {
    for (HMODULE module : modules) FreeLibrary(module);
}

// The server at `path`, loaded if need be, with one more activation under way.
HRESULT BeginActivation(const std::u16string& path, Server** found) {
    ServerTable& table = Table();
    {
        std::lock_guard<std::mutex> hold(table.lock);
        if ((*found = Find(table, path, nullptr)) != nullptr) {
            ++(*found)->activations;
            return S_OK;
        }
    }
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) return CO_E_DLLNOTFOUND;
    const auto getClassObject = Export<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
    if (getClassObject == nullptr) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    bool known = false;
    {
        std::lock_guard<std::mutex> hold(table.lock);
        // Another thread may have loaded it meanwhile, or under another path.
        *found = Find(table, path, module);
        known = *found != nullptr;
        if (!known) {
            table.servers.push_back({path, module, getClassObject,
                                     Export<LPFNCANUNLOADNOW>(module, "DllCanUnloadNow")});
            *found = &table.servers.back();
        }
        ++(*found)->activations;
    }
    if (known) FreeLibrary(module);  // drops only the reference this call added
    return S_OK;
}

void EndActivation(Server* server) {
    ServerTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    --server->activations;
}

}  // namespace

void ThreadEnteredCom() {
    ServerTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    ++table.threadsInCom;
}

void ThreadLeftCom() {
    ServerTable& table = Table();
    std::vector<HMODULE> unloading;
    {
        std::lock_guard<std::mutex> hold(table.lock);
        if (--table.threadsInCom > 0) return;
        for (const Server& server : table.servers) unloading.push_back(server.module);
        table.servers.clear();
    }
    FreeModules(unloading);
}

HRESULT GetServerClassObject(const std::u16string& path, REFCLSID clsid, REFIID iid,
                             void** object) {
    Server* server = nullptr;
    const HRESULT loaded = BeginActivation(path, &server);
    if (FAILED(loaded)) return loaded;
    const HRESULT hr = server->getClassObject(clsid, iid, object);
    EndActivation(server);
    return hr;
}

void FreeUnusedServers() {
    ServerTable& table = Table();
    std::vector<HMODULE> unloading;
    {
        std::lock_guard<std::mutex> hold(table.lock);
        for (auto it = table.servers.begin(); it != table.servers.end();) {
            if (it->activations == 0 && it->canUnloadNow != nullptr && it->canUnloadNow() == S_OK) {
                unloading.push_back(it->module);
                it = table.servers.erase(it);
            } else {
                ++it;
            }
        }
    }
    FreeModules(unloading);
}

}  // namespace pal::com

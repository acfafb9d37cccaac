// Runs a test's function on a thread made by the layer's CreateThread.
#pragma once

#include <functional>

#include <windows.h>

namespace tavik::test {

using ThreadBody = std::function<DWORD()>;

inline DWORD WINAPI RunThreadBody(LPVOID body) {
    return (*static_cast<ThreadBody*>(body))();
}

// The body must outlive the thread.
inline HANDLE StartThread(ThreadBody& body, DWORD flags = 0, DWORD* threadId = nullptr) {
    return CreateThread(nullptr, 0, RunThreadBody, &body, flags, threadId);
}

}  // namespace tavik::test

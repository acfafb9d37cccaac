// The identity under which the module serves and registers the source filter.
#pragma once

#include <windows.h>

#include <objbase.h>

// {2CB115C3-C92A-489E-95FB-02B1358D4C30}
extern const CLSID CLSID_KestrowTavikSource;

// The filter's object name, which is also its registered friendly name.
extern const WCHAR g_wszKestrowTavikSource[];

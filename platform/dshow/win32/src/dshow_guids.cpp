// The interface ids the SDK's headers declare but its strmiids library lacks:
// the media content interface of qnetwork.h.
#include <windows.h>

#include <initguid.h>

#include <qnetwork.h>

// Defines the GUIDs that the DirectShow headers declare. On Windows they come
// from the SDK's strmiids and uuid libraries instead.
#include <initguid.h>

#include <qnetwork.h>
#include <strmif.h>
#include <uuids.h>

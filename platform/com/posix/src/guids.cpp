// The GUIDs the COM headers declare, defined once for the layer (uuid.lib on
// Windows).
#include <initguid.h>

#include <oaidl.h>
#include <unknwn.h>

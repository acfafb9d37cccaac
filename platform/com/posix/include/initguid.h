// Included first by the one source that defines the GUIDs of the headers it
// includes after this one.
#define INITGUID
#include <guiddef.h>

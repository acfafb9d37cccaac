// The one class the module serves, its setup records and the registration
// exports, which hand over to the base classes' registration.
#include <streams.h>

#include "module_entry.h"
#include "mp3_source.h"
#include "tavik_source_identity.h"

namespace {

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEGLAYER3},
};

const AMOVIESETUP_PIN kPins[] = {{
    const_cast<LPWSTR>(W("AudioOut")),  // name
    FALSE,                              // not rendered
    TRUE,                               // output
    FALSE,                              // not zero
    FALSE,                              // not many
    &CLSID_NULL,                        // connects to any filter
    nullptr,                            // connects to any pin
    1,                                  // media types
    kPinTypes,
}};

const AMOVIESETUP_FILTER kFilterSetup = {
    &CLSID_KestrowTavikSource,  // class id
    g_wszKestrowTavikSource,    // name
    MERIT_NORMAL,               // merit
    1,                          // pins
    kPins,
};

}  // namespace

CFactoryTemplate g_Templates[] = {{
    g_wszKestrowTavikSource,     // name
    &CLSID_KestrowTavikSource,   // class id
    CMP3Source::CreateInstance,  // creation routine
    nullptr,                     // no init routine
    &kFilterSetup,               // filter setup record
}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}

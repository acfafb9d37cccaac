/*
 * Defines the class identifier and name that CMP3Source passes to CSource.
 */
#include "source_filter_ids.h"

#include <widetext.h>

const CLSID CLSID_KestrowTavikSource = {
    0x2CB115C3, 0xC92A, 0x489E, {0x95, 0xFB, 0x02, 0xB1, 0x35, 0x8D, 0x4C, 0x30}};

const WCHAR g_wszKestrowTavikSource[] = W("Kestrow Tavik Source Filter");

/*
 * Turns a GUID into UTF-8 text through COM's own wide-character formatter.
 */
#include "guid_text.h"

#include <objbase.h>

#include "wide_text.h"

namespace tavik::cli {

std::string GuidText(REFGUID guid) {
    // 38 characters with braces and hyphens, plus the terminator.
    OLECHAR text[39];
    if (StringFromGUID2(guid, text, 39) == 0) return "";
    return Utf16ToUtf8(text);
}

}  // namespace tavik::cli

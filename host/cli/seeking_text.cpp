/*
 * Builds a comma-separated list from a capability mask by walking a table of flags and their
 * names, which also fixes the order of the words.
 */
#include "seeking_text.h"

#include <strmif.h>

#include <cstdio>

namespace tavik::cli {

std::string CapabilitiesText(DWORD capabilities) {
    static const struct {
        DWORD flag;
        const char* name;
    } kNames[] = {
        {AM_SEEKING_CanSeekAbsolute, "seek absolute"},
        {AM_SEEKING_CanSeekForwards, "seek forwards"},
        {AM_SEEKING_CanSeekBackwards, "seek backwards"},
        {AM_SEEKING_CanGetCurrentPos, "get current"},
        {AM_SEEKING_CanGetStopPos, "get stop"},
        {AM_SEEKING_CanGetDuration, "get duration"},
        {AM_SEEKING_CanPlayBackwards, "play backwards"},
        {AM_SEEKING_CanDoSegments, "segments"},
        {AM_SEEKING_Source, "source"},
    };
    std::string text;
    DWORD named = 0;
    for (const auto& entry : kNames) {
        if ((capabilities & entry.flag) == 0) continue;
        // Collects the bits that have found a name, so that the remainder can be shown as one hex
        // figure and no set bit is lost: 0x80000001 gives "seek absolute, other 0x80000000".
        named |= entry.flag;
        text += (text.empty() ? "" : ", ") + std::string(entry.name);
    }
    if (const DWORD rest = capabilities & ~named; rest != 0) {
        char other[32];
        std::snprintf(other, sizeof other, "other 0x%08X", static_cast<unsigned>(rest));
        text += (text.empty() ? "" : ", ") + std::string(other);
    }
    // Empty only when no bit at all was set.
    return text.empty() ? "none" : text;
}

}  // namespace tavik::cli

// The reader's current-frame fields as one comparable value, for the tables
// of header decodings.
#pragma once

#include <ostream>

#include "mp3_reader.h"

namespace tavik::test {

struct HeaderFields {
    int version;
    int layer;
    DWORD bitrate;
    DWORD sampleRate;
    BOOL padding;
    int headMode;
    DWORD frameSize;

    bool operator==(const HeaderFields&) const = default;
};

inline void PrintTo(const HeaderFields& f, std::ostream* out) {
    *out << "{version " << f.version << ", layer " << f.layer << ", " << f.bitrate << " bps, "
         << f.sampleRate << " Hz, padding " << f.padding << ", mode " << f.headMode << ", size "
         << f.frameSize << "}";
}

inline HeaderFields FieldsOf(const CMP3Reader& r) {
    return {r.m_nVersion, r.m_nLayer,    r.m_nBitrate,  r.m_nSampleRate,
            r.m_bPadding, r.m_nHeadMode, r.m_nFrameSize};
}

}  // namespace tavik::test

// MPEG audio frame headers: validation, the decoded fields and the frame size.
#include <widetext.h>

#include "log_message.h"
#include "mp3_reader.h"

namespace {

// Bitrates in bits per second by bitrate index (ISO/IEC 11172-3 and 13818-3);
// index 0 (free format) and 15 are not valid.
constexpr DWORD kBitrates[5][16] = {
    {0, 32000, 64000, 96000, 128000, 160000, 192000, 224000, 256000, 288000, 320000, 352000, 384000,
     416000, 448000, 0},
    {0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000,
     320000, 384000, 0},
    {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000,
     256000, 320000, 0},
    {0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 176000, 192000,
     224000, 256000, 0},
    {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000,
     160000, 0},
};

enum BitrateRow { kMpeg1Layer1, kMpeg1Layer2, kMpeg1Layer3, kMpeg2Layer1, kMpeg2Layer2And3 };

// Row of kBitrates by version (0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5) and layer code
// (1 Layer III, 2 Layer II, 3 Layer I; code 0 never passes validation).
constexpr BitrateRow kBitrateRows[3][4] = {
    {kMpeg1Layer3, kMpeg1Layer3, kMpeg1Layer2, kMpeg1Layer1},
    {kMpeg2Layer2And3, kMpeg2Layer2And3, kMpeg2Layer2And3, kMpeg2Layer1},
    {kMpeg2Layer2And3, kMpeg2Layer2And3, kMpeg2Layer2And3, kMpeg2Layer1},
};

constexpr DWORD kSampleRates[3][4] = {
    {44100, 48000, 32000, 0},
    {22050, 24000, 16000, 0},
    {11025, 12000, 8000, 0},
};

constexpr int kChannelModeFlags[4] = {1, 2, 4, 8};

constexpr int kLayer1Code = 3;
constexpr int kMpeg1 = 0;
constexpr int kMaxBitrateIndex = 14;
constexpr int kMinSampleRateIndex = 2;

// Version by the header's two version bits; -1 for the reserved value.
constexpr int kVersionByBits[4] = {2, -1, 1, 0};

DWORD BitrateOf(int version, int layer, int bitrateIndex) {
    return kBitrates[kBitrateRows[version][layer]][bitrateIndex];
}

}  // namespace

bool CMP3Reader::HasFrameSync(const BYTE* bytes) {
    return bytes[0] == 0xFF && (bytes[1] & 0xE2) == 0xE2;
}

DWORD CMP3Reader::SamplesPerFrame(int version, int layer) {
    if (layer == kLayer1Code) {
        return 384;
    }
    return version == kMpeg1 ? 1152 : 576;
}

CMP3Reader::HeaderFault CMP3Reader::DecodeHeader(const BYTE* header, FrameFields* fields) const {
    if (!HasFrameSync(header)) {
        return kHeaderNoSync;
    }
    const int bitrateIndex = header[2] >> 4;
    const int sampleRateIndex = (header[2] >> 2) & 0x03;
    // Bitrate index 0, free format, only once its frame length is measured.
    const bool freeFormat = bitrateIndex == 0 && m_nFreeFrameBytes != 0;
    if ((bitrateIndex == 0 && !freeFormat) || bitrateIndex == 15 || sampleRateIndex == 3) {
        return kHeaderBadFields;
    }
    const int version = kVersionByBits[(header[1] >> 3) & 0x03];
    if (version < 0) {
        return kHeaderNoSync;
    }
    fields->version = version;
    fields->layer = (header[1] >> 1) & 0x03;
    fields->headMode = kChannelModeFlags[header[3] >> 6];
    fields->sampleRate = kSampleRates[version][sampleRateIndex];
    fields->bitrate = freeFormat ? FreeFormatBitrate(version, fields->layer, fields->sampleRate)
                                 : BitrateOf(version, fields->layer, bitrateIndex);
    fields->padding = (header[2] >> 1) & 0x01;
    fields->freeFormat = freeFormat;
    return kHeaderValid;
}

DWORD CMP3Reader::FrameBytes(const FrameFields& fields) const {
    if (fields.freeFormat) {
        return m_nFreeFrameBytes + fields.padding * (fields.layer == kLayer1Code ? 4 : 1);
    }
    if (fields.layer == kLayer1Code) {
        return (12 * fields.bitrate / fields.sampleRate + fields.padding) * 4;
    }
    if (fields.version == kMpeg1) {
        return 144 * fields.bitrate / fields.sampleRate + fields.padding;
    }
    return 72 * fields.bitrate / fields.sampleRate + fields.padding;
}

int CMP3Reader::ParseFrameHeader(const BYTE* header) {
    FrameFields fields{};
    switch (DecodeHeader(header, &fields)) {
        case kHeaderValid:
            break;
        case kHeaderBadFields:
            LogMessage(W("Not a valid MP3 frame. Bitrate, Frenquecy or Layer not valid."));
            return 0;
        case kHeaderNoSync:
            LogMessage(W("Not a valid MP3 frame header."));
            return 0;
    }
    const bool sameKind = fields.version == m_nVersion && fields.layer == m_nLayer;
    m_nVersion = fields.version;
    m_nLayer = fields.layer;
    m_nHeadMode = fields.headMode;
    // Consecutive frames of one stream mostly agree: keep the size already computed.
    if (sameKind && fields.sampleRate == m_nSampleRate && fields.bitrate == m_nBitrate &&
        fields.padding == m_bPadding) {
        return 1;
    }
    m_nSampleRate = fields.sampleRate;
    m_nBitrate = fields.bitrate;
    m_bPadding = fields.padding;
    m_nFrameSize = FrameBytes(fields);
    return 1;
}

DWORD CMP3Reader::FreeFormatBitrate(int version, int layer, DWORD sampleRate) const {
    // The frame length formulas, solved for the bitrate.
    const ULONGLONG bytesPerSecond = ULONGLONG{m_nFreeFrameBytes} * sampleRate;
    return static_cast<DWORD>(bytesPerSecond * 8 / SamplesPerFrame(version, layer));
}

int CMP3Reader::ReadHeaderBytes() {
    BYTE header[kFrameHeaderBytes];
    if (ReadData(header, 1, kFrameHeaderBytes) < kFrameHeaderBytes) {
        LogMessage(W("Read frame header error"));
        return kHeaderUnread;
    }
    if (!ParseFrameHeader(header)) {
        LogFormattedMessage(W("Not a valid MP3 frame header, nCurPos 0x%X"), TellFile());
        return kHeaderInvalid;
    }
    return kHeaderRead;
}

int CMP3Reader::ReadFrameHeader() {
    if (ReadHeaderBytes() != kHeaderRead) {
        return 0;
    }
    return SeekFile(-kFrameHeaderBytes, kSeekFromCurrent) == kReaderOk ? 1 : 0;
}

int CMP3Reader::ReadNextFrameHeader() {
    const int read = ReadHeaderBytes();
    if (read == kHeaderRead) {
        return SeekFile(-kFrameHeaderBytes, kSeekFromCurrent) == kReaderOk ? 1 : 0;
    }
    if (read != kHeaderInvalid) {
        return 0;
    }
    const LONG afterHeader = TellFile();
    DWORD found = 0;
    if (afterHeader < kFrameHeaderBytes ||
        !ResyncFrom(static_cast<DWORD>(afterHeader - kFrameHeaderBytes), &found)) {
        return 0;
    }
    return ReadFrameHeader();
}

int CMP3Reader::PassFrame(bool rewound) {
    if (!(rewound ? ReadFrameHeader() : ReadHeaderBytes() == kHeaderRead)) {
        return 0;
    }
    const LONG rest = static_cast<LONG>(m_nFrameSize) - (rewound ? 0 : kFrameHeaderBytes);
    return SeekFile(rest, kSeekFromCurrent);
}

void CMP3Reader::GetPaddingSlotSize(DWORD* size) const {
    // Layer I counts its frames in slots of 4 bytes, the other layers in bytes.
    *size = m_nLayer == kLayer1Code ? 4 : 1;
}

void CMP3Reader::GetMaxFrameSize(DWORD* size) {
    const DWORD largestBitrate = BitrateOf(m_nVersion, m_nLayer, kMaxBitrateIndex);
    const DWORD smallestSampleRate = kSampleRates[m_nVersion][kMinSampleRateIndex];
    // The Layer III formula serves Layer I too: it gives the larger bound.
    const DWORD slotsFactor = m_nVersion == kMpeg1 ? 144 : 72;
    *size = slotsFactor * largestBitrate / smallestSampleRate + 1;
    // A free-format stream may go beyond the table's bitrates; its padding
    // slot is at most 4 bytes.
    if (m_nFreeFrameBytes + 4 + 1 > *size) {
        *size = m_nFreeFrameBytes + 4 + 1;
    }
}

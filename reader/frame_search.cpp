// Finding frames where the next header is not one: the first frame behind
// junk and false sync words, and the next frame behind damage. A header
// counts only when the headers after it follow it as one stream's would.
#include <cstring>

#include <widetext.h>

#include "log_message.h"
#include "mp3_reader.h"

namespace {

// How far a search looks, from where it starts.
constexpr DWORD kSearchWindow = 64 * 1024;
constexpr DWORD kSearchChunkBytes = 256;

// Tags after the audio: ID3v2 first, as the one a search before the audio
// stops at to read it; then ID3v1, APEv2, Lyrics3 and an ID3v2 footer.
constexpr const char* kTagIds[] = {"ID3", "TAG", "APETAGEX", "LYRICSBEGIN", "3DI"};
constexpr DWORD kLongestTagId = 11;

// Headers after a frame found past damage that must follow it.
constexpr int kResyncFollowing = 2;
constexpr int kFirstFrameFollowing = 1;
// Before the end of the audio is known, a run is confirmed by its headers alone.
constexpr DWORD kUnknownAudioEnd = 0xFFFFFFFF;

bool StartsWithTagId(const BYTE* bytes, DWORD ids) {
    for (DWORD i = 0; i < ids; ++i) {
        if (std::memcmp(bytes, kTagIds[i], std::strlen(kTagIds[i])) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

CMP3Reader::FrameKey CMP3Reader::StreamKey(bool withBitrate) const {
    return {m_nStreamVersion, m_nStreamLayer, m_nStreamSampleRate,
            withBitrate ? m_nStreamBitrate : 0};
}

bool CMP3Reader::HeaderOfKeyAt(DWORD at, const FrameKey& key, FrameFields* fields) {
    BYTE header[kFrameHeaderBytes];
    if (SeekFile(static_cast<LONG>(at), kSeekFromStart) != kReaderOk ||
        ReadData(header, 1, kFrameHeaderBytes) < kFrameHeaderBytes ||
        DecodeHeader(header, fields) != kHeaderValid) {
        return false;
    }
    return fields->version == key.version && fields->layer == key.layer &&
           fields->sampleRate == key.sampleRate &&
           (key.bitrate == 0 || fields->bitrate == key.bitrate);
}

bool CMP3Reader::RunConfirms(DWORD at, const FrameKey* key, int following, DWORD audioEnd) {
    FrameKey own{};
    for (int frame = 0; frame <= following; ++frame) {
        if (at > audioEnd || audioEnd - at < kFrameHeaderBytes) {
            return false;
        }
        FrameFields fields{};
        if (!key) {
            // The candidate sets the kind that its followers must share.
            BYTE header[kFrameHeaderBytes];
            if (SeekFile(static_cast<LONG>(at), kSeekFromStart) != kReaderOk ||
                ReadData(header, 1, kFrameHeaderBytes) < kFrameHeaderBytes ||
                DecodeHeader(header, &fields) != kHeaderValid) {
                return false;
            }
            own = {fields.version, fields.layer, fields.sampleRate, 0};
            key = &own;
        } else if (!HeaderOfKeyAt(at, *key, &fields)) {
            return false;
        }
        at += FrameBytes(fields);
        if (at == audioEnd) {
            return true;
        }
    }
    return true;
}

CMP3Reader::SearchResult CMP3Reader::SearchFrame(const FrameSearch& search, DWORD* found) {
    constexpr DWORD kEveryTagId = sizeof kTagIds / sizeof kTagIds[0];
    const DWORD tagIds = search.tagStop == kEveryTagStops ? kEveryTagId
                         : search.tagStop == kID3v2Stops  ? 1
                                                          : 0;
    // Bytes past a chunk's candidates, so that every id and header starting
    // in it is read whole; bytes past the file stay 0 and match nothing.
    BYTE chunk[kSearchChunkBytes + kLongestTagId];
    for (DWORD base = search.from; base < search.limit; base += kSearchChunkBytes) {
        std::memset(chunk, 0, sizeof chunk);
        if (SeekFile(static_cast<LONG>(base), kSeekFromStart) != kReaderOk ||
            ReadData(chunk, 1, sizeof chunk) < 0) {
            return kNoFrame;
        }
        const DWORD candidates =
            search.limit - base < kSearchChunkBytes ? search.limit - base : kSearchChunkBytes;
        for (DWORD i = 0; i < candidates; ++i) {
            const BYTE* bytes = chunk + i;
            if (StartsWithTagId(bytes, tagIds)) {
                *found = base + i;
                return kTagFound;
            }
            FrameFields fields{};
            if (DecodeHeader(bytes, &fields) != kHeaderValid) {
                continue;
            }
            const FrameKey* key = search.key;
            if (key && (fields.version != key->version || fields.layer != key->layer ||
                        fields.sampleRate != key->sampleRate)) {
                continue;
            }
            if (RunConfirms(base + i, key, search.following, search.audioEnd)) {
                *found = base + i;
                return kFrameFound;
            }
        }
    }
    return kNoFrame;
}

int CMP3Reader::ResyncFrom(DWORD failedAt, DWORD* found) {
    // A header refused for the power is no damage, and past the audio there
    // is nothing to find.
    if (failedAt >= m_nlEnd || !m_pFile || m_bRefusedForPower) {
        return 0;
    }
    const FrameKey key = StreamKey(false);
    // The failed header itself is no candidate, but a tag id there ends the audio.
    const DWORD windowEnd = failedAt + 1 + kSearchWindow;
    const FrameSearch search{failedAt,         windowEnd < m_nlEnd ? windowEnd : m_nlEnd,
                             m_nlEnd,          &key,
                             kResyncFollowing, kEveryTagStops};
    if (SearchFrame(search, found) != kFrameFound) {
        return 0;
    }
    LogFormattedMessage(W("Lost frame sync at 0x%X, skipped %u bytes"), failedAt,
                        *found - failedAt);
    return SeekFile(static_cast<LONG>(*found), kSeekFromStart) == kReaderOk ? 1 : 0;
}

bool CMP3Reader::NextHeaderConfirms(DWORD at) {
    return RunConfirms(at, nullptr, kFirstFrameFollowing, kUnknownAudioEnd);
}

CMP3Reader::SearchResult CMP3Reader::SearchFirstFrame(DWORD from, TagStop tagStop, DWORD* found) {
    DWORD audioEnd = 0;
    bool hasID3v1 = false;
    // Quiet: a file too short for the look is refused, with its lines, later.
    if (!LocateAudioEnd(&audioEnd, &hasID3v1, false)) {
        return kNoFrame;
    }
    const DWORD windowEnd = from + kSearchWindow;
    const FrameSearch search{from,
                             windowEnd < audioEnd ? windowEnd : audioEnd,
                             audioEnd,
                             nullptr,
                             kFirstFrameFollowing,
                             tagStop};
    return SearchFrame(search, found);
}

// The reader of one MPEG audio file: guarded file access, frame headers,
// stream layout and statistics, the frame position index and the tag text.
#pragma once

#include <atomic>

#include <windows.h>
#include <lodrel.h>

#include "id3_string.h"
#include "power_monitor.h"

// Result codes of the reader's operations.
constexpr int kReaderOk = 1;
constexpr int kReaderNoFile = -101;
constexpr int kReaderInvalidStream = -102;
constexpr int kReaderCannotOpen = -103;
constexpr int kReaderPowerOff = -104;

// Origins of SeekFile.
constexpr int kSeekFromStart = 0;
constexpr int kSeekFromCurrent = 1;
constexpr int kSeekFromEnd = 2;

// Every MPEG audio frame starts with a header of 4 bytes.
constexpr int kFrameHeaderBytes = 4;

// The one sample rate whose frame sizes the decoder takes in bytes rather
// than frames, and that marks a stream for the large-frame allowance.
constexpr DWORD kSampleRate44100 = 44100;

class CMP3Reader {
  public:
    CMP3Reader();
    virtual ~CMP3Reader();

    CMP3Reader(const CMP3Reader&) = delete;
    CMP3Reader& operator=(const CMP3Reader&) = delete;

    // Guarded file operations: each returns a result code above.
    int OpenFile(LPCWSTR path);
    int SeekFile(LONG offset, int origin);
    LONG TellFile();
    int ReadData(void* buffer, DWORD elementSize, DWORD count);
    int CloseFile();
    int ReadFrameData(BYTE* buffer, DWORD* size);
    // Whether the last guarded operation was refused because the power was
    // off: a refused frame read then means a suspend, not the stream's end.
    bool LastAccessRefusedForPower() const { return m_bRefusedForPower; }

    // Frame headers.
    int ParseFrameHeader(const BYTE* header);
    int ReadFrameHeader();
    // ReadFrameHeader that passes damage: a header that fails before the end
    // of the audio sends the reader on to the next frame (ResyncFrom), whose
    // header it then decodes.
    int ReadNextFrameHeader();
    void GetMaxFrameSize(DWORD* size);
    // The bytes that the padding bit adds to a frame of the current layer.
    void GetPaddingSlotSize(DWORD* size) const;

    // Loading and stream layout.
    int LoadFile(LPCWSTR path);
    int TrimZeroHeader();
    int ParseStreamLayout();
    int FindFrameAfterTag(DWORD tagSize);
    int ComputeStreamInfo();
    int AverageFrames(DWORD* averageBitrate, DWORD* averageFrameSize);
    int AllocFramePosArray();

    // Passing damage at failedAt, a header that failed before m_nlEnd: the
    // reader goes on to the first frame after it, within 64 KiB and before
    // m_nlEnd, that agrees with the stream's first frame on version, layer
    // and sample rate and is followed by two more such headers (or by a run
    // that ends exactly at m_nlEnd). One line in the log says where and how
    // many bytes were passed over. 1 with the file at *found; 0 when there is
    // none, or a tag's id comes first: the audio ends there.
    int ResyncFrom(DWORD failedAt, DWORD* found);

    // Frame position index.
    int TimeToFrameIndex(DWORD* timeMs, DWORD* frameIndex);
    int SeekToFrame(DWORD frameIndex);
    void RecordFramePos(DWORD frameIndex);
    int SeekToBegin();

    // Tags.
    void ReadID3v2Tag();
    void ReadID3v1Tag();
    LPCWSTR GetTitle() const;
    LPCWSTR GetDescription() const;
    LPCWSTR GetArtist() const;
    LPCWSTR GetCopyright() const;
    LPCWSTR GetBaseURL() const;
    LPCWSTR GetAlbum() const;

    // Power monitor: started while the filter runs, switching m_bPowerOn.
    void StartPowerMonitor() { m_PowerMonitor.Start(); }
    void StopPowerMonitor() { m_PowerMonitor.Stop(); }

    // Accessors.
    void GetAudioFormat(DWORD* sampleRate, DWORD* bitrate, BOOL* padding) const {
        *sampleRate = m_nSampleRate;
        *bitrate = m_nBitrate;
        *padding = m_bPadding;
    }
    void GetChannelMode(int* headMode) const { *headMode = m_nHeadMode; }
    void GetFrameSize(DWORD* frameSize) const { *frameSize = m_nFrameSize; }
    void GetDuration(DWORD* durationMs, DWORD* frameCount) const {
        *durationMs = m_nDuration;
        *frameCount = m_nFrameCount;
    }

    std::atomic<LONG> m_bPowerOn;
    // Declared after the flag it switches, so that it stops before the flag goes.
    CPowerMonitor m_PowerMonitor;
    LODREL_FILE m_pFile;
    FileSourceOps m_FileOps;
    DWORD m_nBitrate;
    DWORD m_nFrameSize;
    DWORD m_nSampleRate;
    DWORD m_nFrameCount;
    DWORD m_nDuration;
    DWORD m_nFrameDuration;
    int m_nVersion;
    DWORD m_nlBegin;
    DWORD m_nlEnd;
    int m_nHeadMode;
    int m_nLayer;
    DWORD m_nlDataStart;
    BOOL m_bPadding;
    BOOL m_bVBR;
    BOOL m_b44kHz;
    DWORD* m_pFramePos;
    CID3String* m_pTitle;
    CID3String* m_pDescription;
    CID3String* m_pArtist;
    CID3String* m_pCopyright;
    CID3String* m_pBaseURL;
    CID3String* m_pAlbum;

    // The first frame's samples per frame and sample rate: the exact frame
    // length behind the Xing duration and the time-to-frame conversion.
    DWORD m_nFrameSamples;
    DWORD m_nStreamSampleRate;
    // The rest of the first frame's kind, which frames found past damage and
    // the frames of a constant-bitrate seek must share.
    int m_nStreamVersion;
    int m_nStreamLayer;
    DWORD m_nStreamBitrate;
    // The frames that loading averaged and their bytes: whether a stream
    // keeps to its bitrate's mean frame length, as frames placed by the
    // bitrate need.
    DWORD m_nAveragedFrames;
    DWORD m_nAveragedBytes;
    // Set before LoadFile: read the layout exactly rather than as players
    // have always been given it (the frame counts and indexes they store).
    BOOL m_bExactLayout;
    // A free-format stream's frame length without its padding; 0 for a
    // stream whose bitrate index gives the length.
    DWORD m_nFreeFrameBytes;

  private:
    // Set by every guarded operation (OpenFile included): refused for power.
    bool m_bRefusedForPower;

    // A header's fields, decoded without logging and without touching the
    // current-frame fields.
    struct FrameFields {
        int version;
        int layer;
        int headMode;
        DWORD bitrate;
        DWORD sampleRate;
        BOOL padding;
        bool freeFormat;  // bitrate index 0, its length measured (m_nFreeFrameBytes)
    };
    enum HeaderFault { kHeaderValid, kHeaderNoSync, kHeaderBadFields };
    HeaderFault DecodeHeader(const BYTE* header, FrameFields* fields) const;
    DWORD FrameBytes(const FrameFields& fields) const;
    // What the frames of one stream share; a bitrate of 0 stands for any.
    struct FrameKey {
        int version;
        int layer;
        DWORD sampleRate;
        DWORD bitrate;
    };
    FrameKey StreamKey(bool withBitrate) const;
    // Which tag ids end a frame search: none, ID3v2's (a tag to read), or
    // every tag that may follow the audio.
    enum TagStop { kNoTagStops, kID3v2Stops, kEveryTagStops };
    enum SearchResult { kFrameFound, kTagFound, kNoFrame };
    struct FrameSearch {
        DWORD from;
        DWORD limit;          // candidates begin before it
        DWORD audioEnd;       // no header reaches past it; a run ending here confirms
        const FrameKey* key;  // null: each candidate's own kind, any bitrate
        int following;        // headers after the candidate that must follow it
        TagStop tagStop;
    };
    // The first candidate of the search that its followers confirm, or the
    // first tag id the search stops at; *found is where.
    SearchResult SearchFrame(const FrameSearch& search, DWORD* found);
    // Whether a header of the key stands at `at` and `following` more follow
    // it frame by frame, a run that ends exactly at audioEnd confirming early.
    bool RunConfirms(DWORD at, const FrameKey* key, int following, DWORD audioEnd);
    // Reads the header at `at` without logging; true when it is valid and of the key.
    bool HeaderOfKeyAt(DWORD at, const FrameKey& key, FrameFields* fields);
    // The first frame from `from` on (behind junk, or behind an ID3v2 tag),
    // within 64 KiB, confirmed by the header after it or ending at the end
    // of the audio.
    SearchResult SearchFirstFrame(DWORD from, TagStop tagStop, DWORD* found);
    // Whether the header at `at` is confirmed by the next one, with the end of
    // the audio not yet known.
    bool NextHeaderConfirms(DWORD at);
    // A constant-bitrate stream's frame computed from the bitrate: 1 with the
    // reader at the frame and its entry recorded, 0 when no offset near the
    // mean holds it.
    int PlaceConstantBitrateFrame(DWORD frameIndex);
    // Where the audio ends (before an ID3v1 tag), without reading the tag;
    // with logFailures, a failed look logs its line.
    int LocateAudioEnd(DWORD* end, bool* hasID3v1, bool logFailures);
    // The ID3v2 tag at m_nlDataStart, whose first bytes are in the probe, and
    // the first frame behind it.
    int SeekPastID3v2Tag(BYTE* probe);
    // Results of ReadHeaderBytes.
    enum HeaderRead { kHeaderUnread = -1, kHeaderInvalid = 0, kHeaderRead = 1 };
    // The guard of every data access: the file first, then the power, each
    // logging its line. kReaderOk when the access may go ahead. Notes in
    // m_bRefusedForPower whether it refused for the power.
    int GuardAccess(LPCWSTR powerOffLine);
    // The frame sync test: 0xFF, then the last three sync bits and the low
    // layer bit (Layer II and the reserved layer fail it).
    static bool HasFrameSync(const BYTE* bytes);
    // Samples in one frame of the given version and layer code.
    static DWORD SamplesPerFrame(int version, int layer);
    // The bitrate that the free-format frame length stands for.
    DWORD FreeFormatBitrate(int version, int layer, DWORD sampleRate) const;
    // The 64-byte scan for the first 0xFF or 'I' byte from the current
    // position; the offset counts from there.
    int ScanForDataStart(DWORD* offset);
    // Reads and decodes the header at the current position and leaves the
    // file just past its 4 bytes: a HeaderRead.
    int ReadHeaderBytes();
    // One step of a walk over the frames: decodes the header at the current
    // position and moves to the next frame. With `rewound`, the header is
    // read through ReadFrameHeader, which steps back over it, and the seek
    // passes the whole frame; otherwise one read and one seek. 0 when the
    // header is not valid (its fields are then not current), else the seek's
    // result code.
    int PassFrame(bool rewound);
    // Loading, step by step: the first frame, behind junk and an ID3v2 tag
    // (m_nlBegin); the end of the audio, before an ID3v1 tag (m_nlEnd); and
    // the first frame's header with the stream's statistics and index.
    int FindAudioStart();
    int SeekToFirstFrame();
    int FindAudioEnd();
    int DescribeFirstFrame();
    // Reads the 30 bytes at the current position that tell a frame from a tag.
    int ReadProbe(BYTE* probe);
    // Frame count and durations from a count of frames: a tag frame's, or
    // the exact count of a walk.
    int StreamInfoFromFrameCount(DWORD frames);
    // Frame count and durations from the averages of the first frames.
    int StreamInfoFromAverages();
    // Fills the index from the nearest known frame before frameIndex up to it.
    int WalkToFrame(DWORD frameIndex);
    // The index that stands for the end of the audio: this index and every
    // higher one go to m_nlEnd.
    DWORD EndFrameIndex() const;
    // Notes m_nlEnd in the last entry of the index.
    void RecordEnd();
    // Bytes of audio between m_nlBegin and m_nlEnd.
    DWORD AudioBytes() const;

    // The exact layout (m_bExactLayout), loading step by step: the ID3v2
    // tags that follow the first one, read in turn, giving the size that
    // reaches the end of the last; the tags that end the audio; the free
    // format frame length; the stream's statistics from a tag frame in its
    // place, or from a walk over every frame that fills the index.
    DWORD ReadStackedTags(DWORD tagSize);
    int LeaveOutTrailingTags();
    int MeasureFreeFormat();
    int DescribeExactStream();
    int CountFramesByWalking();
    // Reads one ID3v2 tag at `start`; a later tag fills only the fields
    // that earlier tags left without text, and only with text.
    void ReadID3v2TagAt(DWORD start, bool laterTag);
};

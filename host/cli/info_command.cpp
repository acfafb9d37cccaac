// `tavik info`: what the filter makes of each file.
#include <mmreg.h>
#include <uuids.h>

#include <cstdio>
#include <cstring>

#include "commands.h"
#include "exit_status.h"
#include "frame_sink.h"
#include "guid_text.h"
#include "hresult_text.h"
#include "json_writer.h"
#include "run_settings.h"
#include "seeking_text.h"
#include "source_graph.h"
#include "time_text.h"
#include "wide_text.h"

namespace tavik::cli {
namespace {

// A copy of the connection's media type that owns no COM memory, so it outlives the pin and the
// format block. The two optional formats tell how much of the block was there: an 18-byte block
// fills only `wave`, a 30-byte one fills both.
struct MediaTypeFields {
    GUID majortype, subtype, formattype;
    ULONG sampleSize;
    bool fixedSizeSamples, temporalCompression;
    std::optional<WAVEFORMATEX> wave;                // a block of at least 18 bytes
    std::optional<MPEGLAYER3WAVEFORMAT> mpegLayer3;  // a block of at least 30 bytes
};

// What Inspect learned about one file, filled in step by step. An empty optional means that the
// step was not reached or gave no value; the JSON shows it as null and the text output mostly
// leaves its line out.
struct FileInfo {
    std::string file;
    // Keeps Load's result even when the later connection fails; that code goes to `failure`.
    HRESULT hr = S_OK;  // of Load
    // Set exactly when the file counts as failed, and `failure` has a meaning only then.
    std::optional<std::string> error;
    HRESULT failure = S_OK;  // of the step that failed
    // In units of 100 ns, as the filter reports them.
    std::optional<int64_t> duration, stop;
    std::optional<DWORD> capabilities;
    std::optional<MediaTypeFields> mediaType;
    std::optional<ALLOCATOR_PROPERTIES> allocator;
    TagTexts tags;
};

std::optional<MediaTypeFields> ConnectionType(IPin* pin) {
    AM_MEDIA_TYPE type{};
    // On failure there is nothing to release, so returning here leaks nothing.
    if (FAILED(pin->ConnectionMediaType(&type))) return std::nullopt;
    MediaTypeFields fields{type.majortype,
                           type.subtype,
                           type.formattype,
                           type.lSampleSize,
                           type.bFixedSizeSamples != FALSE,
                           type.bTemporalCompression != FALSE,
                           std::nullopt,
                           std::nullopt};
    // The block is checked for presence and size before it is read; a shorter one leaves `wave`
    // empty and the GUIDs are still reported.
    if (type.pbFormat != nullptr && type.cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX wave;
        // Copied bytewise into a local, so the block needs no particular alignment and can be
        // freed below.
        std::memcpy(&wave, type.pbFormat, sizeof wave);
        fields.wave = wave;
    }
    // The longer structure begins with the WAVEFORMATEX fields, so both optionals can come from
    // one block. Only the size is tested here, not the format tag.
    if (type.pbFormat != nullptr && type.cbFormat >= sizeof(MPEGLAYER3WAVEFORMAT)) {
        MPEGLAYER3WAVEFORMAT mpeg;
        std::memcpy(&mpeg, type.pbFormat, sizeof mpeg);
        fields.mpegLayer3 = mpeg;
    }
    // The caller owns the copy's format block.
    if (type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
    // The media type may carry a reference of its own, which also falls to the receiver to
    // release.
    if (type.pUnk != nullptr) type.pUnk->Release();
    return fields;
}

// Loads one file in a fresh graph and connects it to a sink to see what the two agree on. `fatal`
// is filled when the filter itself cannot be created, which would hit every file alike; trouble
// with this file goes into `error` and `failure`.
FileInfo Inspect(const std::string& path, std::string* fatal) {
    FileInfo info;
    info.file = path;
    // Declared before the graph, so it is destroyed after it: the graph may still refer to the
    // sink while it is being torn down.
    render::FrameSink sink(nullptr);
    SourceGraph graph;
    if (const HRESULT created = graph.CreateSource(fatal); FAILED(created)) {
        info.hr = created;
        return info;
    }
    std::string reason;
    info.hr = graph.Load(path, &reason);
    // Read before the result of Load is looked at, so a refused file still carries whatever tags
    // the graph reports.
    info.tags = graph.Tags();
    // Without a source pin there is nothing to connect, so that case ends here as well, even after
    // a successful Load.
    if (FAILED(info.hr) || graph.SourcePin() == nullptr) {
        info.error = reason;
        info.failure = info.hr;
        return info;
    }
    // Shared by both queries, but copied only after a success, so a failed query cannot pass on
    // the earlier value.
    LONGLONG value = 0;
    if (SUCCEEDED(graph.Graph().GetDuration(&value))) info.duration = value;
    if (SUCCEEDED(graph.Graph().GetStopPosition(&value))) info.stop = value;
    DWORD capabilities = 0;
    // The times and capabilities are asked for before connecting, so they reach the JSON even when
    // the connection fails.
    if (SUCCEEDED(graph.Graph().GetCapabilities(&capabilities))) info.capabilities = capabilities;
    const HRESULT connected = graph.Connect(&sink, W("Frame Sink"), &reason);
    if (FAILED(connected)) {
        info.error = reason;
        info.failure = connected;
        return info;
    }
    // The pin has a media type to report only once it is connected, and the allocator is likewise
    // settled during the connection.
    info.mediaType = ConnectionType(graph.SourcePin());
    ALLOCATOR_PROPERTIES properties{};
    if (SUCCEEDED(graph.Renderer()->InputPin()->AgreedAllocator(&properties))) {
        info.allocator = properties;
    }
    return info;
}

// A time in seconds, or null when the filter gave none.
void WriteSeconds(JsonWriter& json, const std::optional<int64_t>& units) {
    if (units) {
        // Written as number text made from the integer, so no floating-point value is formed here;
        // 15000000 units stand for 1.5 seconds.
        json.NumberText(SecondsText(*units));
    } else {
        json.Null();
    }
}

// Writes one object with the same top-level keys for each file, whether it loaded or not, so a
// reader can rely on them being there; what is unknown becomes null.
void WriteJson(JsonWriter& json, const FileInfo& info) {
    json.BeginObject();
    json.Key("file").String(ShownFileName(info.file));
    // The code the error line shows, else Load's.
    json.Key("hresult").String(HresultHex(info.error ? info.failure : info.hr));
    json.Key("error").Optional(info.error);
    json.Key("duration").Optional(info.duration);
    WriteSeconds(json.Key("duration_seconds"), info.duration);
    json.Key("stop").Optional(info.stop);
    WriteSeconds(json.Key("stop_seconds"), info.stop);
    json.Key("capabilities")
        .Optional(info.capabilities ? std::optional<int64_t>(*info.capabilities) : std::nullopt);
    json.Key("media_type");
    if (!info.mediaType) {
        json.Null();
    } else {
        const MediaTypeFields& type = *info.mediaType;
        json.BeginObject();
        json.Key("majortype").String(GuidText(type.majortype));
        json.Key("subtype").String(GuidText(type.subtype));
        json.Key("formattype").String(GuidText(type.formattype));
        json.Key("sample_size").Number(static_cast<uint64_t>(type.sampleSize));
        json.Key("fixed_size_samples").Bool(type.fixedSizeSamples);
        json.Key("temporal_compression").Bool(type.temporalCompression);
        json.Key("format");
        // A missing or short format block makes the whole "format" null, while the GUIDs above it
        // are still written.
        if (!type.wave) {
            json.Null();
        } else {
            const WAVEFORMATEX& wave = *type.wave;
            // Null for a block that holds no more than the basic wave format; the extension keys
            // are then written as null and not left out.
            const auto* mpeg = type.mpegLayer3 ? &*type.mpegLayer3 : nullptr;
            // Takes a small function that picks a field, so the null test is made in one place and
            // the field is read only when the structure exists. The fields differ in width, hence
            // the common 64-bit result.
            auto extension = [&](auto field) -> std::optional<int64_t> {
                if (mpeg == nullptr) return std::nullopt;
                return static_cast<int64_t>(field(*mpeg));
            };
            json.BeginObject();
            json.Key("wFormatTag").Number(wave.wFormatTag);
            json.Key("nChannels").Number(wave.nChannels);
            json.Key("nSamplesPerSec").Number(static_cast<uint64_t>(wave.nSamplesPerSec));
            json.Key("nAvgBytesPerSec").Number(static_cast<uint64_t>(wave.nAvgBytesPerSec));
            json.Key("nBlockAlign").Number(wave.nBlockAlign);
            json.Key("wBitsPerSample").Number(wave.wBitsPerSample);
            json.Key("cbSize").Number(wave.cbSize);
            json.Key("wID").Optional(extension([](const auto& m) { return m.wID; }));
            json.Key("fdwFlags").Optional(extension([](const auto& m) { return m.fdwFlags; }));
            json.Key("nBlockSize").Optional(extension([](const auto& m) { return m.nBlockSize; }));
            json.Key("nFramesPerBlock").Optional(extension([](const auto& m) {
                return m.nFramesPerBlock;
            }));
            json.Key("nCodecDelay").Optional(extension([](const auto& m) {
                return m.nCodecDelay;
            }));
            json.EndObject();
        }
        json.EndObject();
    }
    json.Key("allocator");
    if (!info.allocator) {
        json.Null();
    } else {
        json.BeginObject();
        json.Key("buffers").Number(static_cast<int64_t>(info.allocator->cBuffers));
        json.Key("buffer_size").Number(static_cast<int64_t>(info.allocator->cbBuffer));
        json.EndObject();
    }
    // Always an object, even when the file has no tags; the single entries are null then.
    json.Key("tags").BeginObject();
    json.Key("author").Optional(info.tags.author);
    json.Key("title").Optional(info.tags.title);
    json.Key("description").Optional(info.tags.description);
    json.Key("copyright").Optional(info.tags.copyright);
    json.Key("base_url").Optional(info.tags.baseUrl);
    json.EndObject();
    json.EndObject();
}

// The time, then the filter's own 100-ns figure.
std::string TimeText(int64_t units) {
    // For 15000000 units the figure in parentheses is "15000000", which keeps the precision that
    // the clock form may round away.
    return ClockText(units) + " (" + std::to_string(units) + ")";
}

// Puts the symbolic name before the GUID for the types expected here; another GUID is shown alone,
// so an unusual type is still identified in full.
std::string GuidName(REFGUID guid) {
    struct Known {
        const GUID* guid;
        const char* name;
    };
    static const Known kKnown[] = {{&MEDIATYPE_Audio, "MEDIATYPE_Audio"},
                                   {&MEDIASUBTYPE_MPEGLAYER3, "MEDIASUBTYPE_MPEGLAYER3"},
                                   {&FORMAT_WaveFormatEx, "FORMAT_WaveFormatEx"}};
    for (const Known& known : kKnown) {
        if (IsEqualGUID(guid, *known.guid)) return std::string(known.name) + " " + GuidText(guid);
    }
    return GuidText(guid);
}

// RunInfo calls this only for files without an error. Lines without a value are skipped, except
// for the tags, which are all listed.
void PrintText(const FileInfo& info) {
    std::printf("%s\n", ShownFileName(info.file).c_str());
    std::printf("  load result    %s\n", HresultHex(info.hr).c_str());
    if (info.duration) std::printf("  duration       %s\n", TimeText(*info.duration).c_str());
    if (info.stop) std::printf("  stop           %s\n", TimeText(*info.stop).c_str());
    if (info.capabilities) {
        std::printf("  capabilities   0x%08X (%s)\n", static_cast<unsigned>(*info.capabilities),
                    CapabilitiesText(*info.capabilities).c_str());
    }
    if (info.mediaType) {
        const MediaTypeFields& type = *info.mediaType;
        std::printf("  major type     %s\n", GuidName(type.majortype).c_str());
        std::printf("  subtype        %s\n", GuidName(type.subtype).c_str());
        std::printf("  format type    %s\n", GuidName(type.formattype).c_str());
        std::printf("  sample size    %lu bytes, %s size, %s temporal compression\n",
                    static_cast<unsigned long>(type.sampleSize),
                    type.fixedSizeSamples ? "fixed" : "variable",
                    type.temporalCompression ? "with" : "no");
        // These lines need the 18-byte block and the next ones the 30-byte block, so a plain wave
        // format prints without the MPEG fields.
        if (type.wave) {
            const WAVEFORMATEX& w = *type.wave;
            std::printf(
                "  format         wFormatTag 0x%04X, nChannels %u, nSamplesPerSec %lu, "
                "nAvgBytesPerSec %lu,\n"
                "                 nBlockAlign %u, wBitsPerSample %u, cbSize %u\n",
                w.wFormatTag, w.nChannels, static_cast<unsigned long>(w.nSamplesPerSec),
                static_cast<unsigned long>(w.nAvgBytesPerSec), w.nBlockAlign, w.wBitsPerSample,
                w.cbSize);
        }
        if (type.mpegLayer3) {
            const MPEGLAYER3WAVEFORMAT& m = *type.mpegLayer3;
            std::printf(
                "                 wID %u, fdwFlags 0x%08lX, nBlockSize %u, nFramesPerBlock %u, "
                "nCodecDelay %u\n",
                m.wID, static_cast<unsigned long>(m.fdwFlags), m.nBlockSize, m.nFramesPerBlock,
                m.nCodecDelay);
        }
    }
    if (info.allocator) {
        std::printf("  allocator      %ld buffer%s of %ld bytes\n",
                    static_cast<long>(info.allocator->cBuffers),
                    info.allocator->cBuffers == 1 ? "" : "s",
                    static_cast<long>(info.allocator->cbBuffer));
    }
    // Holds pointers to the optionals, so the texts are not copied; `info` outlives the array.
    const std::pair<const char*, const std::optional<std::string>*> tags[] = {
        {"author", &info.tags.author},
        {"title", &info.tags.title},
        {"description", &info.tags.description},
        {"copyright", &info.tags.copyright},
        {"base URL", &info.tags.baseUrl}};
    for (const auto& [name, text] : tags) {
        // The quotes set a tag that is present but empty apart from one that is absent. The label
        // width of 14 lines the values up with the rows above.
        std::printf("  %-14s %s\n", name, *text ? JsonQuote(**text).c_str() : "(absent)");
    }
}

}  // namespace

int RunInfo(const Options& options) {
    // Has to be done before the first filter is created below, as it applies to the whole run; if
    // it fails, no file is inspected.
    if (options.exact) {
        std::string error;
        if (const HRESULT hr = UseExactLayoutForThisRun(&error); FAILED(hr)) {
            std::fprintf(stderr, "tavik: %s (%s)\n", error.c_str(), HresultHex(hr).c_str());
            return kExitFailure;
        }
    }
    int status = kExitSuccess;
    JsonWriter json;
    json.BeginArray();
    bool first = true;
    for (const std::string& file : options.files) {
        std::string fatal;
        const FileInfo info = Inspect(file, &fatal);
        // Without a filter the remaining files would fare no better, so the run stops. The JSON is
        // printed only at the end, so stdout gets no partial array.
        if (!fatal.empty()) {
            std::fprintf(stderr, "tavik: %s (%s)\n", fatal.c_str(), HresultHex(info.hr).c_str());
            return kExitFailure;
        }
        if (info.error) {
            ReportFileError(file, *info.error, info.failure);
            // Later files are still inspected, and a success among them does not reset the status:
            // one failed file out of three gives kExitLoadFailed.
            status = kExitLoadFailed;
        }
        if (options.json) {
            // A failed file gets an object here as well as its line on stderr; in text mode it has
            // only that line.
            WriteJson(json, info);
        } else if (!info.error) {
            // `first` changes only after a file is printed, so the blank line separates printed
            // files and a failed first file leaves no gap at the top.
            if (!first) std::printf("\n");
            PrintText(info);
            first = false;
        }
        // Keeps the text in order with the messages on stderr when both go to the same terminal or
        // log.
        std::fflush(stdout);
    }
    json.EndArray();
    // Written in one piece after the array is closed, so the output is a complete document; with
    // no files it is an empty array.
    if (options.json) std::fputs(json.Text().c_str(), stdout);
    return status;
}

}  // namespace tavik::cli

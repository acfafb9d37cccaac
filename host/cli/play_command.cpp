// `tavik play`: a file through the filter into a renderer, to the end.
#include <evcode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>

#include "audio_output_module.h"
#include "audio_sink.h"
#include "commands.h"
#include "decoding_sink.h"
#include "exit_status.h"
#include "frame_sink.h"
#include "hresult_text.h"
#include "interruption.h"
#include "json_writer.h"
#include "output_target.h"
#include "play_on_resume.h"
#include "player_loop.h"
#include "progress.h"
#include "run_settings.h"
#include "source_graph.h"
#include "status_line.h"
#include "tavik_source_identity.h"
#include "time_text.h"
#include "wide_text.h"

namespace tavik::cli {
namespace {

// How often the wait for the end looks up for the progress bar and Ctrl-C.
const DWORD kTickMilliseconds = 100;

struct PlayResult {
    std::string file;
    HRESULT hr = S_OK;  // of Load
    std::optional<std::string> error;
    HRESULT failure = S_OK;  // of the step that failed
    int status = kExitSuccess;
    int64_t start = 0;
    bool ran = false;
    bool complete = false;
    std::optional<HRESULT> streamHr;
    render::DeliveryCounts counts;
    std::optional<render::DecodedCounts> decoded;
    double seconds = 0;
    bool plainError = false;  // the error says all, without a code
    bool quit = false;        // stopped with q
    std::optional<render::AudioOutputInfo> audio;
    std::optional<double> latencyMs;  // none when nothing was played
    int suspends = 0;                 // the suspends the run played on past, or waited in
};

// The renderer's handler: the audio renderer's, the decoder's, or the frame
// sink's alone.
class Playback {
  public:
    // `output` is there when the command plays aloud.
    Playback(const Options& options, std::unique_ptr<render::AudioOutput> output,
             std::unique_ptr<render::OutputFile> out, std::unique_ptr<render::OutputFile> wav) {
        if (output) {
            m_audio = std::make_unique<render::AudioSink>(std::move(output), std::move(out),
                                                          std::move(wav));
        } else if (options.noDecode) {
            m_frames = std::make_unique<render::FrameSink>(std::move(out));
        } else {
            m_decoding = std::make_unique<render::DecodingSink>(std::move(out), std::move(wav));
        }
    }
    render::SampleHandler* Handler() const {
        if (m_audio) return m_audio.get();
        return m_frames ? static_cast<render::SampleHandler*>(m_frames.get()) : m_decoding.get();
    }
    LPCWSTR Name() const { return m_frames ? W("Frame Sink") : W("MPEG Audio Decoder"); }
    render::AudioSink* Audio() const { return m_audio.get(); }
    render::DeliveryCounts Counts() const {
        if (m_audio) return m_audio->Counts();
        return m_frames ? m_frames->Counts() : m_decoding->Counts();
    }
    std::optional<render::DecodedCounts> Decoded() const {
        if (m_audio) return m_audio->Decoded();
        if (!m_decoding) return std::nullopt;
        return m_decoding->Decoded();
    }
    bool Finish() const {
        if (m_audio) return m_audio->Finish();
        return m_frames ? m_frames->Finish() : m_decoding->Finish();
    }
    // The connection's format, for a WAV file of a stream that decodes to nothing.
    void UseStreamFormat(const WAVEFORMATEX& format) const {
        if (m_decoding) m_decoding->SetStreamFormat(format.nSamplesPerSec, format.nChannels);
        if (m_audio) m_audio->SetStreamFormat(format.nSamplesPerSec, format.nChannels);
    }

  private:
    std::unique_ptr<render::AudioSink> m_audio;
    std::unique_ptr<render::FrameSink> m_frames;
    std::unique_ptr<render::DecodingSink> m_decoding;
};

// Sets the exit status, the code and the words together, so that they describe the same failure. A
// later call would replace all three, which is why callers return after it or test error first.
void Fail(PlayResult* result, int status, HRESULT hr, const std::string& reason) {
    result->status = status;
    result->failure = hr;
    result->error = reason;
}

// An interrupted run: its status is the shell's for the signal (130 for Ctrl-C).
void FailInterrupted(PlayResult* result) {
    const int signal = render::InterruptingSignal();
    Fail(result, kExitSignalBase + signal, E_ABORT, InterruptionText(signal));
}

std::unique_ptr<render::OutputFile> CreateOutput(const std::string& path, PlayResult* result) {
    if (path.empty() || result->error) return nullptr;
    std::string reason;
    auto file = render::OutputFile::Create(path, &reason);
    if (file) return file;
    // An open that an interruption ended (a FIFO without a reader) is the interruption.
    if (render::Interrupted()) {
        FailInterrupted(result);
    } else {
        Fail(result, kExitFailure, render::HresultFromErrno(errno),
             ShownFileName(path) + ": cannot create: " + reason);
    }
    return nullptr;
}

// What is playing, as its tags name it: the title and the author, each when
// the file has it.
std::string NowPlayingText(const TagTexts& tags) {
    std::string text;
    if (tags.title) text += "Title:  " + *tags.title + "\n";
    if (tags.author) text += "Author: " + *tags.author + "\n";
    return text;
}

// Runs the graph to its end, showing progress when asked to.
void RunToEnd(SourceGraph& graph, const Playback& playback, bool showProgress, PlayResult* result) {
    LONGLONG duration = 0;
    if (FAILED(graph.Graph().GetDuration(&duration))) duration = 0;
    if (render::Interrupted()) {
        FailInterrupted(result);
        return;
    }
    PlayOnResume resume([&playback] { return playback.Counts(); });
    const auto began = std::chrono::steady_clock::now();
    const HRESULT running = graph.Graph().Run();
    if (FAILED(running)) {
        Fail(result, kExitStreamFailed, running,
             "cannot run the graph: " + StreamFailureReason(running));
        return;
    }
    result->ran = true;
    LONG code = 0;
    if (render::AudioSink* audio = playback.Audio()) {
        if (showProgress) StatusLine::Instance().WriteAbove(NowPlayingText(graph.Tags()));
        const PlayerEnd end = WaitWhilePlaying(graph.Graph(), duration, showProgress, resume);
        code = end.code;
        result->quit = end.quit;
        result->audio = audio->Info();
        result->latencyMs = audio->LatencyMilliseconds();
    } else {
        Progress progress(showProgress, duration);
        // At once, so that even a stream that ends within the first tick shows one.
        progress.Update(playback.Counts());
        bool suspended = false;
        for (;;) {
            if (suspended) {
                if (render::Interrupted()) {
                    graph.Graph().Abort();
                    code = EC_USERABORT;
                    break;
                }
                suspended = !resume.PlayOnWhenReady(graph.Graph(), kTickMilliseconds);
                continue;
            }
            const HRESULT waited = graph.Graph().WaitForCompletion(kTickMilliseconds, &code);
            if (waited != E_ABORT) {
                if (!resume.EndedBySuspend(graph.Graph(), code)) break;
                suspended = true;
                continue;
            }
            if (render::Interrupted()) graph.Graph().Abort();
            progress.Update(playback.Counts());
        }
    }
    result->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    result->suspends = resume.Suspends();
    // Stopping waits for the streaming thread, so every event it sends is in.
    graph.Graph().Stop();

    for (const graph::GraphEvent& event : graph.Graph().Events()) {
        // A suspend that the run played on past is no failure.
        const bool playedOn =
            code == EC_COMPLETE && static_cast<HRESULT>(event.param1) == kStreamDeviceSuspended;
        if (event.code == EC_ERRORABORT && !result->streamHr && !playedOn) {
            result->streamHr = static_cast<HRESULT>(event.param1);
        }
    }
    result->counts = playback.Counts();
    result->decoded = playback.Decoded();
    // An interruption before the outputs are put in place wins over an end
    // that came meanwhile: the interrupted run leaves no output file. One
    // that comes while they go in place is too late to stop them, and the
    // catcher keeps it from ending the process between two of them.
    if (code == EC_USERABORT || render::Interrupted()) {
        FailInterrupted(result);
        return;
    }
    if (result->quit) return;
    if (result->streamHr) {
        const HRESULT hr = *result->streamHr;
        const bool ours = graph.Renderer()->StreamFailure() == hr;
        if (ours && playback.Handler()->OutputFailed()) {
            Fail(result, kExitFailure, hr, playback.Handler()->FailureText());
        } else {
            Fail(result, kExitStreamFailed, hr,
                 ours ? playback.Handler()->FailureText() : StreamFailureReason(hr));
        }
        return;
    }
    result->complete = code == EC_COMPLETE;
    if (!result->complete) {
        Fail(result, kExitStreamFailed, E_UNEXPECTED, "the stream stopped before its end");
    } else if (!playback.Finish()) {
        Fail(result, kExitFailure, HRESULT_FROM_WIN32(ERROR_CANTWRITE),
             playback.Handler()->FailureText());
    }
}

// The start the filter is given. From the end on, just past the filter's
// duration, which it takes for its end, where nothing is left to deliver:
// at the duration itself it would deliver the last frames, and further on
// an older filter's 32-bit milliseconds wrap. The duration is the filter's
// estimate (from a Xing header or the first frames), which the stream may
// outlast; the warning says so and where the filter starts.
LONGLONG StartWithinStream(SourceGraph& graph, const std::string& file, LONGLONG start) {
    LONGLONG duration = 0;
    if (FAILED(graph.Graph().GetDuration(&duration)) || start < duration) return start;
    std::fprintf(stderr,
                 "tavik: %s: --start %s is at or past the estimated end of the stream (%s), "
                 "where the filter starts: nothing plays\n",
                 ShownFileName(file).c_str(), ClockText(start).c_str(),
                 ClockText(duration).c_str());
    const LONGLONG kOneMillisecond = 10000;
    return duration + kOneMillisecond;
}

PlayResult Play(const Options& options, std::string* fatal, HRESULT* fatalHr) {
    PlayResult result;
    result.file = options.files.front();
    // Declared before the outputs, so that it outlives them.
    const render::InterruptionCatcher interrupts;
    result.start = options.start.value_or(0);
    std::unique_ptr<Playback> playback;  // outlives the graph that calls it
    SourceGraph graph;
    *fatalHr = graph.CreateSource(fatal);
    if (FAILED(*fatalHr)) return result;
    if (options.ringtone) {
        *fatalHr = UseRingToneForThisRun(fatal);
        if (FAILED(*fatalHr)) return result;
    }
    if (options.exact) {
        *fatalHr = UseExactLayoutForThisRun(fatal);
        if (FAILED(*fatalHr)) return result;
    }
    std::string reason;
    result.hr = graph.Load(result.file, &reason);
    if (FAILED(result.hr) || graph.SourcePin() == nullptr) {
        Fail(&result, kExitLoadFailed, result.hr, reason);
        return result;
    }
    auto out = CreateOutput(options.out, &result);
    auto wav = CreateOutput(options.wav, &result);
    if (result.error) return result;
    const auto noAudioOutput = [&result](const std::string& why) {
        Fail(&result, kExitFailure, E_FAIL,
             "no audio output: " + why + " \u2014 use --wav FILE or --no-decode");
        result.plainError = true;
        return result;
    };
    std::unique_ptr<render::AudioOutput> output;
    if (PlaysAloud(options)) {
        std::string why;
        output = LoadAudioOutput(render::InterruptionDescriptor(), &why);
        if (!output) return noAudioOutput(why);
    }
    playback =
        std::make_unique<Playback>(options, std::move(output), std::move(out), std::move(wav));
    if (render::AudioSink* audio = playback->Audio(); audio != nullptr && !audio->Connect()) {
        if (render::Interrupted()) {
            FailInterrupted(&result);
            return result;
        }
        return noAudioOutput(audio->ConnectFailure());
    }
    const HRESULT connected = playback->Audio() != nullptr
                                  ? graph.ConnectAudio(playback->Audio(), &reason)
                                  : graph.Connect(playback->Handler(), playback->Name(), &reason);
    if (FAILED(connected)) {
        Fail(&result, kExitLoadFailed, connected, reason);
        return result;
    }
    WAVEFORMATEX format{};
    if (SUCCEEDED(graph.Renderer()->InputPin()->AgreedWaveFormat(&format))) {
        playback->UseStreamFormat(format);
    }
    if (options.start) {
        LONGLONG start = StartWithinStream(graph, result.file, *options.start);
        const HRESULT sought = graph.Graph().SetPositions(&start, AM_SEEKING_AbsolutePositioning,
                                                          nullptr, AM_SEEKING_NoPositioning);
        if (FAILED(sought)) {
            Fail(&result, kExitLoadFailed, sought,
                 "cannot seek to the start: " + StreamFailureReason(sought));
            return result;
        }
    }
    RunToEnd(graph, *playback, !options.json && isatty(STDERR_FILENO), &result);
    return result;
}

// Compares device and inode instead of the text, so "a.mp3", "./a.mp3" and a link to it all count
// as one file. A path that does not exist yet, as with a new output, matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Gives 320000 bytes in 8 seconds as 40000, and 0 when no time was measured, to avoid a division
// by zero.
double BytesPerSecond(const PlayResult& result) {
    return result.seconds > 0 ? static_cast<double>(result.counts.bytes) / result.seconds : 0;
}

// How a stream that ran ended, as JSON says it.
const char* EndedText(const PlayResult& result) {
    if (result.complete) return "complete";
    if (result.quit) return "stopped";
    return result.status > kExitSignalBase ? "interrupted" : "error";
}

// A text that is empty when it is not known.
std::optional<std::string> Known(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// A count that is 0 when it is not known.
std::optional<int64_t> Known(int value) {
    return value == 0 ? std::nullopt : std::optional<int64_t>(value);
}

void WriteJson(const PlayResult& result, FILE* out) {
    JsonWriter json;
    json.BeginObject();
    json.Key("file").String(ShownFileName(result.file));
    // The code the error line shows, else Load's.
    json.Key("hresult").String(HresultHex(result.error ? result.failure : result.hr));
    json.Key("error").Optional(result.error);
    json.Key("start").Number(result.start);
    json.Key("start_seconds").NumberText(SecondsText(result.start));
    json.Key("ended");
    if (result.ran) {
        json.String(EndedText(result));
    } else {
        json.Null();
    }
    json.Key("stream_hresult")
        .Optional(result.streamHr ? std::optional<std::string>(HresultHex(*result.streamHr))
                                  : std::nullopt);
    json.Key("suspends").Optional(result.ran ? std::optional<int>(result.suspends) : std::nullopt);
    const render::DeliveryCounts& counts = result.counts;
    auto ranValue = [&](uint64_t value) -> std::optional<uint64_t> {
        return result.ran ? std::optional<uint64_t>(value) : std::nullopt;
    };
    json.Key("samples").Optional(ranValue(counts.samples));
    json.Key("bytes").Optional(ranValue(counts.bytes));
    json.Key("frames").Optional(ranValue(counts.frames));
    json.Key("frames_per_sample");
    if (result.ran && counts.samples > 0) {
        json.BeginObject();
        json.Key("min").Number(counts.minFramesPerSample);
        json.Key("max").Number(counts.maxFramesPerSample);
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("decoded");
    if (result.ran && result.decoded) {
        json.BeginObject();
        json.Key("pcm_frames").Number(result.decoded->pcmFrames);
        json.Key("sample_rate").Optional(Known(result.decoded->sampleRate));
        json.Key("channels").Optional(Known(result.decoded->channels));
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("seconds").Optional(result.ran ? std::optional<double>(result.seconds) : std::nullopt);
    json.Key("bytes_per_second")
        .Optional(result.ran ? std::optional<double>(BytesPerSecond(result)) : std::nullopt);
    json.Key("audio");
    if (result.audio) {
        json.BeginObject();
        json.Key("server").Optional(Known(result.audio->server));
        json.Key("sink").Optional(Known(result.audio->sink));
        json.Key("latency_ms").Optional(result.latencyMs);
        json.EndObject();
    } else {
        json.Null();
    }
    json.EndObject();
    std::fputs(json.Text().c_str(), out);
}

void PrintText(const PlayResult& result, FILE* out) {
    if (!result.ran) return;
    const render::DeliveryCounts& counts = result.counts;
    const std::string ended = EndedText(result);
    std::fprintf(out, "%s: %s\n", ShownFileName(result.file).c_str(),
                 ended == "error" ? "ended with an error" : ended.c_str());
    if (result.streamHr)
        std::fprintf(out, "  stream error   %s\n", HresultHex(*result.streamHr).c_str());
    std::fprintf(out, "  start          %s\n", ClockText(result.start).c_str());
    std::fprintf(out, "  samples        %llu\n", static_cast<unsigned long long>(counts.samples));
    std::fprintf(out, "  bytes          %llu\n", static_cast<unsigned long long>(counts.bytes));
    std::string perSample;
    if (counts.samples > 0) {
        perSample = ", " + std::to_string(counts.minFramesPerSample);
        if (counts.maxFramesPerSample != counts.minFramesPerSample)
            perSample += " to " + std::to_string(counts.maxFramesPerSample);
        perSample += " per sample";
    }
    std::fprintf(out, "  frames         %llu%s\n", static_cast<unsigned long long>(counts.frames),
                 perSample.c_str());
    if (counts.unframedBytes > 0) {
        std::fprintf(out, "  not in frames  %llu bytes\n",
                     static_cast<unsigned long long>(counts.unframedBytes));
    }
    if (const std::optional<render::DecodedCounts>& decoded = result.decoded) {
        std::string format;
        if (decoded->sampleRate > 0 && decoded->channels > 0) {
            format = ", " + std::to_string(decoded->sampleRate) + " Hz, " +
                     std::to_string(decoded->channels) +
                     (decoded->channels == 1 ? " channel" : " channels");
        }
        std::fprintf(out, "  decoded        %lld PCM frames%s\n",
                     static_cast<long long>(decoded->pcmFrames), format.c_str());
    }
    std::fprintf(out, "  time           %s, %.0f bytes/s\n",
                 ClockText(std::llround(result.seconds * 1.0e7)).c_str(), BytesPerSecond(result));
    if (result.audio) {
        std::string audio = result.audio->server.empty() ? "server unknown" : result.audio->server;
        if (!result.audio->sink.empty()) audio += ", sink " + result.audio->sink;
        if (result.latencyMs)
            audio += ", latency " + std::to_string(std::lround(*result.latencyMs)) + " ms";
        std::fprintf(out, "  audio          %s\n", audio.c_str());
    }
}

}  // namespace

int RunPlay(const Options& options) {
    // Putting an output in place would replace the file being played.
    for (const auto& [option, path] : {std::pair{"--out", &options.out}, {"--wav", &options.wav}}) {
        if (!path->empty() && SameFile(*path, options.files.front())) {
            return ReportUsageError(
                options.command, std::string("play: ") + option + " names the file being played");
        }
    }
    if (render::NamesStandardOutput(options.out) && render::NamesStandardOutput(options.wav)) {
        return ReportUsageError(options.command, "play: --out and --wav name the same file");
    }
    std::string fatal;
    HRESULT fatalHr = S_OK;
    const PlayResult result = Play(options, &fatal, &fatalHr);
    if (!fatal.empty()) {
        std::fprintf(stderr, "tavik: %s (%s)\n", fatal.c_str(), HresultHex(fatalHr).c_str());
        return kExitFailure;
    }
    if (result.error && result.plainError) {
        std::fprintf(stderr, "tavik: %s: %s\n", ShownFileName(result.file).c_str(),
                     result.error->c_str());
    } else if (result.error) {
        ReportFileError(result.file, *result.error, result.failure);
    }
    // An output on standard output has it to itself: the summary goes to stderr.
    FILE* summary =
        render::NamesStandardOutput(options.out) || render::NamesStandardOutput(options.wav)
            ? stderr
            : stdout;
    if (options.json) {
        WriteJson(result, summary);
    } else {
        PrintText(result, summary);
    }
    return result.status;
}

}  // namespace tavik::cli

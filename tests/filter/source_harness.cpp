#include "source_harness.h"

#include <gtest/gtest.h>

#include <widetext.h>

namespace tavik::test {

SourceGraph::SourceGraph(const Bytes& file, const SinkOptions& options)
    : SourceRun(Wiring::Graph), m_file(std::make_unique<ScratchFile>(file)) {
    Build(m_file->WidePath(), options);
}

SourceGraph::SourceGraph(const std::u16string& path, const SinkOptions& options)
    : SourceRun(Wiring::Graph) {
    Build(path, options);
}

// The sink comes first because Join adds both filters to the graph, and the source joins before it
// loads. A failed Create shows up in m_loadResult, since Load gives E_UNEXPECTED without a filter.
void SourceGraph::Build(const std::u16string& path, const SinkOptions& options) {
    m_pSink = CTestSink::Create(options);
    SetRenderer(m_pSink, m_pSink->InputPin());
    Create();
    Join();
    m_loadResult = Load(path);
}

testing::AssertionResult SourceGraph::Connected() {
    if (m_loadResult != S_OK) {
        return testing::AssertionFailure() << "Load gave 0x" << std::hex << m_loadResult;
    }
    if (const HRESULT hr = Connect(); hr != S_OK) {
        return testing::AssertionFailure() << "Connect gave 0x" << std::hex << hr;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult SourceGraph::RunHeld() {
    if (testing::AssertionResult connected = Connected(); !connected) return connected;
    // The hold is set before Run: once the graph runs, the first sample could pass through the
    // sink before a later hold took effect.
    Sink().HoldReceive(true);
    if (const HRESULT hr = Graph().Run(); hr != S_OK) {
        return testing::AssertionFailure() << "Run gave 0x" << std::hex << hr;
    }
    if (!Sink().WaitForHeldReceive(kPatience)) {
        return testing::AssertionFailure() << "no Receive reached the sink";
    }
    return testing::AssertionSuccess();
}

LONG SourceGraph::PlayToEnd() {
    // A failed Run and a timeout both give 0, so the caller can't tell them apart.
    if (FAILED(Graph().Run())) {
        return 0;
    }
    LONG code = 0;
    return Graph().WaitForCompletion(kPatience, &code) == S_OK ? code : 0;
}

std::vector<size_t> FramesPerSample(const std::vector<ReceivedSample>& samples,
                                    size_t frameLength) {
    std::vector<size_t> frames;
    for (const ReceivedSample& sample : samples) {
        // A partial frame is reported but doesn't stop the count, which rounds down: 1920 bytes at
        // 384 a frame give 5. frameLength must not be zero.
        EXPECT_EQ(sample.bytes.size() % frameLength, 0u) << "a sample with part of a frame";
        frames.push_back(sample.bytes.size() / frameLength);
    }
    return frames;
}

namespace {

// An existing key is opened, a missing one created. The assertion on failure returns from this
// function only, so the calling test goes on with a recorded failure.
void SetDword(HKEY root, LPCWSTR keyName, LPCWSTR valueName, DWORD value) {
    HKEY key = NULL;
    ASSERT_EQ(RegCreateKeyExW(root, keyName, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof(value)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

}  // namespace

void SetLoadByRingTone(DWORD value) {
    SetDword(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"), W("LoadByRingTone"), value);
}

void SetMonitorPowerStatus(DWORD value) {
    SetDword(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"), W("MonitorPowerStatus"),
             value);
}

void SetExactLayout(DWORD value) {
    SetDword(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"), W("ExactLayout"), value);
}

// The results are ignored because deleting a key that doesn't exist fails, and that is the usual
// case at the start of a test.
void ClearSettings() {
    RegDeleteKeyW(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"));
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"));
}

// A frame takes 144 * 128000 / 48000 = 384 bytes and holds 1152 samples, which last 24 ms at 48
// kHz.
FrameSpec Cbr48k() {
    FrameSpec spec;
    spec.sampleRate = 48000;
    spec.kbps = 128;
    return spec;
}

}  // namespace tavik::test

#include "source_harness.h"

#include <gtest/gtest.h>

#include <widetext.h>

namespace tavik::test {

SourceFilter::SourceFilter() {
    HRESULT hr = S_OK;
    m_pFilter = static_cast<CMP3Source*>(CMP3Source::CreateInstance(NULL, &hr));
    // As the class factory does: a reference of its own through the query.
    m_pFilter->NonDelegatingAddRef();
    IBaseFilter* pBase = NULL;
    m_pFilter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pBase));
    m_pFilter->NonDelegatingRelease();
    m_base = ComPtr<IBaseFilter>::Attach(pBase);
}

HRESULT SourceFilter::Load(const std::u16string& path) {
    return FileSource()->Load(reinterpret_cast<LPCOLESTR>(path.c_str()), NULL);
}

CAudioPin* SourceFilter::Pin() const {
    return static_cast<CAudioPin*>(static_cast<CSourceStream*>(m_pFilter->GetPin(0)));
}

ComPtr<IFileSourceFilter> SourceFilter::FileSource() const {
    IFileSourceFilter* p = NULL;
    m_base->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&p));
    return ComPtr<IFileSourceFilter>::Attach(p);
}

ComPtr<IAMMediaContent> SourceFilter::MediaContent() const {
    IAMMediaContent* p = NULL;
    m_base->QueryInterface(IID_IAMMediaContent, reinterpret_cast<void**>(&p));
    return ComPtr<IAMMediaContent>::Attach(p);
}

ComPtr<IMediaSeeking> SourceFilter::Seeking() const {
    IMediaSeeking* p = NULL;
    if (Pin() != NULL) {
        static_cast<IPin*>(Pin())->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&p));
    }
    return ComPtr<IMediaSeeking>::Attach(p);
}

SourceGraph::SourceGraph(const Bytes& file, const SinkOptions& options)
    : m_file(std::make_unique<ScratchFile>(file)) {
    Build(m_file->WidePath(), options);
}

SourceGraph::SourceGraph(const std::u16string& path, const SinkOptions& options) {
    Build(path, options);
}

void SourceGraph::Build(const std::u16string& path, const SinkOptions& options) {
    m_graph = graph::FilterGraph::Create();
    m_pSink = CTestSink::Create(options);
    m_sink = ComPtr<IBaseFilter>::Attach(m_pSink);
    m_graph->AddFilter(m_source.Base(), W("Source"));
    m_graph->AddFilter(m_sink.Get(), W("Sink"));
    m_loadResult = m_source.Load(path);
}

SourceGraph::~SourceGraph() {
    m_graph->Stop();
    m_graph->RemoveFilter(m_sink.Get());
    m_graph->RemoveFilter(m_source.Base());
}

HRESULT SourceGraph::Connect() {
    if (m_source.Pin() == NULL) {
        return E_UNEXPECTED;
    }
    return m_graph->ConnectDirect(m_source.Pin(), m_pSink->InputPin(), NULL);
}

LONG SourceGraph::PlayToEnd() {
    if (FAILED(m_graph->Run())) {
        return 0;
    }
    LONG code = 0;
    return m_graph->WaitForCompletion(kPatience, &code) == S_OK ? code : 0;
}

std::vector<LONG> SourceGraph::EventCodes() const {
    std::vector<LONG> codes;
    for (const graph::GraphEvent& event : m_graph->Events()) {
        codes.push_back(event.code);
    }
    return codes;
}

std::vector<size_t> FramesPerSample(const std::vector<ReceivedSample>& samples,
                                    size_t frameLength) {
    std::vector<size_t> frames;
    for (const ReceivedSample& sample : samples) {
        EXPECT_EQ(sample.bytes.size() % frameLength, 0u) << "a sample with part of a frame";
        frames.push_back(sample.bytes.size() / frameLength);
    }
    return frames;
}

namespace {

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

void ClearSettings() {
    RegDeleteKeyW(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"));
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"));
}

FrameSpec Cbr48k() {
    FrameSpec spec;
    spec.sampleRate = 48000;
    spec.kbps = 128;
    return spec;
}

}  // namespace tavik::test

// What the renderers' input pin accepts, and what it passes on around a flush.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "com_ptr.h"
#include "filter_graph.h"
#include "frame_sink.h"
#include "renderer.h"
#include "test_source.h"

namespace tavik::render {
namespace {

const CLSID kClsid = {0x3C4D5E6F, 0x7081, 0x4293, {0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9, 0x0A, 0x1B}};

// Each case starts from the same acceptable type and makes one change to it, so a wrong answer
// points at that change alone.
TEST(RendererInputPin, AcceptsMpegLayer3AudioWithAWaveFormatOnly) {
    FrameSink sink(nullptr);
    HRESULT hr = S_OK;
    CRenderer* renderer = CRenderer::Create(W("Sink"), kClsid, &sink, &hr);
    ASSERT_NE(renderer, nullptr);
    // The length of the format block is measured against WAVEFORMATEX, not the longer
    // MPEGLAYER3WAVEFORMAT: 17 bytes are refused, 18 are enough.
    const struct {
        const char* what;
        void (*change)(CMediaType*);
        HRESULT expected;
    } cases[] = {
        {"MPEG Layer III audio", [](CMediaType*) {}, S_OK},
        {"another major type", [](CMediaType* t) { t->SetType(&MEDIATYPE_Stream); }, S_FALSE},
        {"PCM", [](CMediaType* t) { t->SetSubtype(&MEDIASUBTYPE_PCM); }, S_FALSE},
        {"no format type", [](CMediaType* t) { t->SetFormatType(&FORMAT_None); }, S_FALSE},
        {"a short format block",
         [](CMediaType* t) { t->ReallocFormatBuffer(sizeof(WAVEFORMATEX) - 1); }, S_FALSE},
        {"a bare WAVEFORMATEX", [](CMediaType* t) { t->ReallocFormatBuffer(sizeof(WAVEFORMATEX)); },
         S_OK},
        {"no format block", [](CMediaType* t) { t->ResetFormatBuffer(); }, S_FALSE},
    };
    for (const auto& c : cases) {
        // Built anew for each case, because the change is made in place and would carry over into
        // the next one.
        CMediaType type;
        test::SetMpegLayer3Type(&type);
        c.change(&type);
        // A refusal is S_FALSE, which SUCCEEDED also takes for success, so the exact code is
        // compared.
        EXPECT_EQ(renderer->InputPin()->QueryAccept(&type), c.expected) << c.what;
    }
    AM_MEDIA_TYPE* proposed = nullptr;
    tavik::ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(renderer->InputPin()->EnumMediaTypes(types.Put()), S_OK);
    // The pin proposes no types of its own: the enumerator exists but is at its end from the
    // start.
    EXPECT_EQ(types->Next(1, &proposed, nullptr), S_FALSE);
    renderer->Release();
}

// A frame sink that counts what reaches it after a flush, and runs a step
// of the test's while it holds the stream in OnNewSegment.
class FlushWatchingSink : public FrameSink {
  public:
    FlushWatchingSink() : FrameSink(nullptr) {}
    HRESULT OnSample(const BYTE* data, LONG length) override {
        if (m_flushed) ++m_samplesAfterFlush;
        return FrameSink::OnSample(data, length);
    }
    void OnNewSegment(REFERENCE_TIME start) override {
        FrameSink::OnNewSegment(start);
        if (m_whileHolding) m_whileHolding();
    }
    void OnFlush() override {
        FrameSink::OnFlush();
        m_flushed = true;
    }

    std::function<void()> m_whileHolding;
    std::atomic<bool> m_flushed{false};
    std::atomic<int> m_samplesAfterFlush{0};
};

// A sample that has passed the pin's check for a flush while the stream was
// busy, and gets the stream only after a flush came and went through it:
// it belongs to the flushed stream and never reaches the handler.
TEST(Renderer, ASampleThatWaitedThroughAFlushIsNotRendered) {
    FlushWatchingSink sink;
    HRESULT hr = S_OK;
    CRenderer* renderer = CRenderer::Create(W("Sink"), kClsid, &sink, &hr);
    ASSERT_NE(renderer, nullptr);
    test::CTestSource* source = test::CTestSource::Create({}, S_FALSE);
    ComPtr<graph::FilterGraph> graph = graph::FilterGraph::Create();
    ASSERT_EQ(graph->AddFilter(source, W("Source")), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer, W("Sink")), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), renderer->InputPin(), nullptr), S_OK);
    ASSERT_EQ(graph->Pause(), S_OK);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(renderer->InputPin()->GetAllocator(allocator.Put()), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);
    sample->SetActualDataLength(0);

    HRESULT received = E_UNEXPECTED;
    std::thread delivery;
    std::promise<void> holding;
    sink.m_whileHolding = [&] {
        holding.set_value();
        // The delivery passes the pin's check and waits for the stream.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        renderer->InputPin()->BeginFlush();
    };
    std::thread holder([&] { renderer->InputPin()->NewSegment(0, 0, 1.0); });
    holding.get_future().wait();
    delivery = std::thread([&] { received = renderer->InputPin()->Receive(sample.Get()); });
    holder.join();
    delivery.join();
    renderer->InputPin()->EndFlush();
    EXPECT_TRUE(sink.m_flushed);
    EXPECT_EQ(received, S_FALSE);
    EXPECT_EQ(sink.m_samplesAfterFlush, 0);
    sample.Reset();
    allocator.Reset();
    graph->Stop();
    graph.Reset();
    source->Release();
    renderer->Release();
}

}  // namespace
}  // namespace tavik::render

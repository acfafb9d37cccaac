// What the renderers' input pin accepts.
#include <gtest/gtest.h>

#include "com_ptr.h"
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

}  // namespace
}  // namespace tavik::render

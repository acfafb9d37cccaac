/*
 * Feeds prepared blocks of bytes into a filter graph from a source with a single output pin. The
 * base class's streaming thread calls FillBuffer for one block after another until none is left,
 * and then gets the chosen end result. The filter's state methods note the state of the connected
 * peer's filter before they call the base class, so the notes show in which order the graph
 * changed its filters.
 */
#include "test_source.h"

#include <algorithm>
#include <cstring>

namespace tavik::test {
namespace {

const CLSID kTestSourceClsid = {
    0x1F2E3D4C, 0x5B6A, 0x4978, {0x86, 0x95, 0xA4, 0xB3, 0xC2, 0xD1, 0xE0, 0xF1}};

}  // namespace

void SetMpegLayer3Type(CMediaType* type) {
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&MEDIASUBTYPE_MPEGLAYER3);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    MPEGLAYER3WAVEFORMAT format{};
    format.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    format.wfx.nChannels = 1;
    format.wfx.nSamplesPerSec = 48000;
    // Counts only the bytes after WAVEFORMATEX: 12 here, which with its 18 make the 30-byte block.
    format.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    format.wID = MPEGLAYER3_ID_MPEG;
    type->SetFormat(reinterpret_cast<BYTE*>(&format), sizeof format);
    type->SetSampleSize(192);
}

class CTestSource::CStream : public CSourceStream {
  public:
    CStream(CTestSource* pSource, std::vector<std::vector<uint8_t>> blocks, HRESULT endResult,
            HRESULT* phr)
        : CSourceStream(NAME("Test stream"), phr, pSource, W("Out")),
          m_blocks(std::move(blocks)),
          m_endResult(endResult) {}

  protected:
    HRESULT GetMediaType(CMediaType* pMediaType) override {
        SetMpegLayer3Type(pMediaType);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override {
        // FillBuffer copies a block whole, so each buffer must hold the longest: blocks of 100 and
        // 417 bytes ask for 417. Starting at 1 keeps the request above zero when there are no
        // blocks or only empty ones.
        size_t largest = 1;
        for (const auto& block : m_blocks) largest = std::max(largest, block.size());
        pRequest->cBuffers = std::max<LONG>(pRequest->cBuffers, 1);
        pRequest->cbBuffer = static_cast<LONG>(largest);
        ALLOCATOR_PROPERTIES actual{};
        return pAlloc->SetProperties(pRequest, &actual);
    }
    // Called as the streaming thread begins to play, so a graph that is stopped and started again
    // gets the blocks from the first one.
    HRESULT OnThreadStartPlay() override {
        m_next = 0;
        return S_OK;
    }
    HRESULT FillBuffer(IMediaSample* pSample) override {
        // S_FALSE makes the base class end the stream normally, while a failure code is also
        // reported to the graph as an error. The index stays where it is, so another call gives
        // the same answer.
        if (m_next == m_blocks.size()) return m_endResult;
        const std::vector<uint8_t>& block = m_blocks[m_next++];
        BYTE* data = nullptr;
        pSample->GetPointer(&data);
        std::memcpy(data, block.data(), block.size());
        pSample->SetActualDataLength(static_cast<LONG>(block.size()));
        return S_OK;
    }

  private:
    const std::vector<std::vector<uint8_t>> m_blocks;
    const HRESULT m_endResult;
    size_t m_next = 0;
};

CTestSource* CTestSource::Create(std::vector<std::vector<uint8_t>> blocks, HRESULT endResult) {
    HRESULT hr = S_OK;
    auto* source = new CTestSource(std::move(blocks), endResult, &hr);
    // A new filter's count starts at zero; this makes it the caller's one reference.
    source->AddRef();
    return source;
}

CTestSource::CTestSource(std::vector<std::vector<uint8_t>> blocks, HRESULT endResult, HRESULT* phr)
    : CSource(NAME("Test source"), nullptr, kTestSourceClsid, phr),
      m_pStream(new CStream(this, std::move(blocks), endResult, phr)) {}

IPin* CTestSource::OutputPin() {
    return m_pStream;
}

void CTestSource::NotePeerState() {
    IPin* peer = m_pStream->GetConnected();
    PIN_INFO info{};
    // Stays the noted value when the pin is unconnected or the query fails, so each state change
    // adds exactly one entry.
    FILTER_STATE state = State_Stopped;
    if (peer != nullptr && SUCCEEDED(peer->QueryPinInfo(&info))) {
        info.pFilter->GetState(0, &state);
        // QueryPinInfo hands out a reference to the peer's filter, which has to be given back.
        info.pFilter->Release();
    }
    m_peerStates.push_back(state);
}

STDMETHODIMP CTestSource::EnumPins(IEnumPins** ppEnum) {
    if (FAILED(m_pinListingFailure)) {
        if (ppEnum != nullptr) *ppEnum = nullptr;
        return m_pinListingFailure;
    }
    return CSource::EnumPins(ppEnum);
}

STDMETHODIMP CTestSource::Stop() {
    NotePeerState();
    return CSource::Stop();
}

STDMETHODIMP CTestSource::Pause() {
    NotePeerState();
    return CSource::Pause();
}

STDMETHODIMP CTestSource::Run(REFERENCE_TIME tStart) {
    NotePeerState();
    return CSource::Run(tStart);
}

}  // namespace tavik::test

// A small source filter on our base classes for the graph's and renderers'
// tests: its one pin delivers given blocks of bytes, one per sample, then
// ends the stream, or fails with a given code. It can check, as each state
// change reaches it, that its peer's filter already is in the new state.
#pragma once

#include <streams.h>

#include <cstdint>
#include <vector>

namespace tavik::test {

class CTestSource : public CSource {
  public:
    // With one reference for the caller.
    static CTestSource* Create(std::vector<std::vector<uint8_t>> blocks, HRESULT endResult);

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    // Fails with `hr` while it is set, as a filter out of memory would.
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    void FailPinListing(HRESULT hr) { m_pinListingFailure = hr; }

    IPin* OutputPin();
    // For every state change: the state of the downstream filter at the
    // moment the change reached this filter.
    std::vector<FILTER_STATE> PeerStatesSeen() const { return m_peerStates; }

  private:
    CTestSource(std::vector<std::vector<uint8_t>> blocks, HRESULT endResult, HRESULT* phr);
    void NotePeerState();

    class CStream;
    CStream* m_pStream;
    std::vector<FILTER_STATE> m_peerStates;
    HRESULT m_pinListingFailure = S_OK;
};

// An MPEG Layer III media type with a 30-byte format block.
void SetMpegLayer3Type(CMediaType* type);

}  // namespace tavik::test

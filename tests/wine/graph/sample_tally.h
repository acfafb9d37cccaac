// The Sample Grabber's callback of the graph host: counts what reaches the
// grabber and, for compressed samples, where in the file each one came from.
#pragma once

#include <windows.h>

#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// A stretch of the file delivered without a gap: its offset and byte count.
struct DeliveredRun {
    std::int64_t offset;
    std::int64_t bytes;
};

class SampleTally final : public ISampleGrabberCB {
  public:
    // fileBytes: the played file's contents, for placing compressed samples;
    // empty when the grabber sees PCM. holdFirst: the first sample waits in
    // the callback until Release() of the hold, so that a seek can be asked
    // for while the stream is surely still running.
    SampleTally(std::vector<BYTE> fileBytes, bool holdFirst);
    ~SampleTally();
    SampleTally(const SampleTally&) = delete;
    SampleTally& operator=(const SampleTally&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double sampleTime, IMediaSample* pSample) override;
    STDMETHODIMP BufferCB(double sampleTime, BYTE* pBuffer, LONG length) override;

    HANDLE FirstSample() const { return m_firstSample; }
    void ReleaseHold() { SetEvent(m_release); }

    std::int64_t Samples() const { return m_samples; }
    std::int64_t Bytes() const { return m_bytes; }
    std::vector<DeliveredRun> Runs();

  private:
    void Place(const BYTE* data, LONG length);

    const std::vector<BYTE> m_file;
    const bool m_holdFirst;
    HANDLE m_firstSample;
    HANDLE m_release;
    std::atomic<std::int64_t> m_samples{0};
    std::atomic<std::int64_t> m_bytes{0};
    std::mutex m_lock;
    std::vector<DeliveredRun> m_runs;
};

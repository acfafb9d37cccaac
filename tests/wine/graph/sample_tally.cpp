/*
 * Counts the samples and bytes the grabber delivers and, given the file's bytes, traces each
 * sample back to its place there. BufferCB places the sample, adds to the totals, then signals the
 * first one and may hold the stream until the host releases it. Place and Runs share m_lock.
 */
#include "sample_tally.h"

#include <algorithm>

SampleTally::SampleTally(std::vector<BYTE> fileBytes, bool holdFirst)
    : m_file(std::move(fileBytes)),
      m_holdFirst(holdFirst),
      m_firstSample(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

SampleTally::~SampleTally() {
    CloseHandle(m_firstSample);
    CloseHandle(m_release);
}

STDMETHODIMP SampleTally::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP SampleTally::SampleCB(double, IMediaSample*) {
    return E_NOTIMPL;
}

STDMETHODIMP SampleTally::BufferCB(double, BYTE* pBuffer, LONG length) {
    if (!m_file.empty()) {
        Place(pBuffer, length);
    }
    m_bytes += length;
    // True for the first sample alone, which is already placed and counted when the host wakes.
    if (m_samples++ == 0) {
        SetEvent(m_firstSample);
        if (m_holdFirst) {
            // Bounded: a host that never releases still ends.
            WaitForSingleObject(m_release, 10000);
        }
    }
    return S_OK;
}

// A sample continues the current run when it holds the file's next bytes;
// otherwise it starts a new run wherever in the file its bytes are found
// (offset -1: nowhere).
void SampleTally::Place(const BYTE* data, LONG length) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto fits = [&](std::int64_t at) {
        // The bounds are tested first, so the comparison cannot run past the file's end.
        return at >= 0 && at + length <= static_cast<std::int64_t>(m_file.size()) &&
               std::equal(data, data + length, m_file.begin() + at);
    };
    if (!m_runs.empty()) {
        DeliveredRun& last = m_runs.back();
        // A run {1000, 400} is tested at 1400; a matching sample of 400 bytes makes it {1000,
        // 800}.
        if (last.offset >= 0 && fits(last.offset + last.bytes)) {
            last.bytes += length;
            return;
        }
    }
    // Finds the earliest match, so bytes that repeat in the file report their first place.
    const auto found = std::search(m_file.begin(), m_file.end(), data, data + length);
    const std::int64_t at = found == m_file.end() ? -1 : found - m_file.begin();
    m_runs.push_back({at, length});
}

std::vector<DeliveredRun> SampleTally::Runs() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_runs;
}

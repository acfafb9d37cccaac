/*
 * Counts each delivery and, given a file, appends the same bytes to it.
 */
#include "frame_sink.h"

namespace tavik::render {

FrameSink::FrameSink(std::unique_ptr<OutputFile> out) : m_out(std::move(out)) {}

HRESULT FrameSink::OnSample(const BYTE* data, LONG length) {
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    // The sample is counted before the write, so the counts include one whose write fails. A
    // negative length counts as an empty sample.
    m_stats.CountSample(data, size);
    if (m_out && !m_out->Append(data, size)) return m_out->ErrorCode();
    return S_OK;
}

void FrameSink::OnNewSegment(REFERENCE_TIME start) {
    m_stats.CountNewSegment(start);
}

void FrameSink::OnFlush() {
    m_stats.CountFlush();
}

void FrameSink::OnEndOfStream() {
    m_stats.CountEndOfStream();
}

std::string FrameSink::FailureText() const {
    return m_out ? m_out->FailureText() : std::string();
}

bool FrameSink::Finish() {
    // A missing file counts as success, so callers need not ask whether one was given.
    return !m_out || m_out->Commit();
}

}  // namespace tavik::render

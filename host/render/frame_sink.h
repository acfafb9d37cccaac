// The frame sink: counts what is delivered (samples, bytes, the frames in
// each sample) and can keep the delivered bytes, exactly as they came, in a
// file.
#pragma once

#include <memory>

#include "delivery_stats.h"
#include "output_file.h"
#include "renderer.h"

namespace tavik::render {

class FrameSink : public SampleHandler {
  public:
    // `out` may be null: then nothing is written.
    explicit FrameSink(std::unique_ptr<OutputFile> out);

    HRESULT OnSample(const BYTE* data, LONG length) override;
    void OnNewSegment(REFERENCE_TIME start) override;
    void OnFlush() override;
    void OnEndOfStream() override;
    std::string FailureText() const override;
    bool OutputFailed() const override { return m_out && m_out->Failed(); }

    DeliveryCounts Counts() const { return m_stats.Snapshot(); }
    // Puts the written file in place; true when there is none.
    bool Finish();
    OutputFile* Out() const { return m_out.get(); }

  private:
    DeliveryStats m_stats;
    std::unique_ptr<OutputFile> m_out;
};

}  // namespace tavik::render

// Fixtures of the base class tests: every test checks that it leaves no
// object of the base classes alive, and the graph tests start from a
// numbered source and a recording sink joined to a test graph.
#pragma once

#include <gtest/gtest.h>
#include <streams.h>

#include "test_filters.h"
#include "test_graph.h"

namespace tavik::test {

class DirectShowTest : public ::testing::Test {
  protected:
    DirectShowTest() : m_objectsBefore(CBaseObject::ObjectsActive()) {}
    // Runs after the derived fixture has released everything it made.
    ~DirectShowTest() override {
        EXPECT_EQ(CBaseObject::ObjectsActive(), m_objectsBefore) << "objects left alive";
    }

  private:
    const LONG m_objectsBefore;
};

class SourceSinkTest : public DirectShowTest {
  protected:
    SourceSinkTest() : m_source(new NumberedSource(&m_hr)), m_sink(new RecordingSink(&m_hr)) {
        EXPECT_EQ(m_hr, S_OK);
        EXPECT_EQ(m_graph.AddFilter(m_source.get(), W("source")), S_OK);
        EXPECT_EQ(m_graph.AddFilter(m_sink.get(), W("sink")), S_OK);
    }

    ~SourceSinkTest() override {
        StopGraph();
        SourcePin()->Disconnect();
        SinkPin()->Disconnect();
        m_graph.RemoveFilter(m_source.get());
        m_graph.RemoveFilter(m_sink.get());
    }

    HRESULT Connect(const AM_MEDIA_TYPE* pmt = nullptr) {
        return m_graph.ConnectDirect(SourcePin(), SinkPin(), pmt);
    }

    // Downstream first, as a graph manager changes states.
    HRESULT PauseGraph() {
        const HRESULT hr = m_sink->Pause();
        return FAILED(hr) ? hr : m_source->Pause();
    }
    HRESULT RunGraph() {
        const HRESULT hr = m_sink->Run(0);
        return FAILED(hr) ? hr : m_source->Run(0);
    }
    void StopGraph() {
        m_sink->Stop();
        m_source->Stop();
    }

    NumberedStream* Stream() { return m_source->Stream(); }
    RecordingPin* Sink() { return m_sink->Pin(); }
    IPin* SourcePin() { return m_source->Stream(); }
    IPin* SinkPin() { return m_sink->Pin(); }
    IMediaSeeking* Seeking() { return m_source->Stream(); }

    HRESULT m_hr = S_OK;
    TestGraph m_graph;
    Owned<NumberedSource> m_source;
    Owned<RecordingSink> m_sink;
};

}  // namespace tavik::test

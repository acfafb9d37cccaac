// The graph every command builds: the source filter, loaded with a file, and
// one renderer connected to its output pin.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <optional>
#include <string>

#include "com_ptr.h"
#include "filter_graph.h"
#include "audio_sink.h"
#include "renderer.h"

namespace tavik::cli {

// What IAMMediaContent answers; a property without text is absent.
struct TagTexts {
    std::optional<std::string> author, title, description, copyright, baseUrl;
};

class SourceGraph {
  public:
    SourceGraph();
    ~SourceGraph();
    SourceGraph(const SourceGraph&) = delete;
    SourceGraph& operator=(const SourceGraph&) = delete;

    // Creates the filter and adds it to the graph; fails only on activation.
    HRESULT CreateSource(std::string* error);
    // IFileSourceFilter::Load; the result is the filter's. On failure
    // `reason` says why in words.
    HRESULT Load(const std::string& path, std::string* reason);
    // Adds the renderer and connects the source's output pin to it.
    HRESULT Connect(render::SampleHandler* handler, LPCWSTR name, std::string* reason);
    // The same with the audio renderer, the graph's clock, over `sink`.
    HRESULT ConnectAudio(render::AudioSink* sink, std::string* reason);

    TagTexts Tags() const;
    graph::FilterGraph& Graph() { return *m_graph.Get(); }
    IPin* SourcePin() const { return m_sourcePin.Get(); }
    render::CRenderer* Renderer() const { return m_renderer; }

  private:
    // Takes the renderer's reference (null: its creation failed with `created`).
    HRESULT Connect(render::CRenderer* renderer, HRESULT created, LPCWSTR name,
                    std::string* reason);

    ComPtr<graph::FilterGraph> m_graph;
    ComPtr<IBaseFilter> m_source;
    ComPtr<IPin> m_sourcePin;
    render::CRenderer* m_renderer = nullptr;  // one reference, ours
};

}  // namespace tavik::cli

/*
 * Assembles a graph of one source filter and one renderer, in a fixed order: CreateSource, Load,
 * then Connect or ConnectAudio. Load leaves the source's first output pin in m_sourcePin, which
 * the connection needs. Both public ways to connect create their renderer and end in the private
 * Connect, which takes over its reference. Tags asks the source filter directly and needs no
 * renderer.
 */
#include "source_graph.h"

#include <oleauto.h>
#include <qnetwork.h>
#include <vfwmsgs.h>
#include <widetext.h>

#include "audio_renderer.h"
#include "file_kind.h"
#include "filter_module.h"
#include "hresult_text.h"
#include "open_failure.h"
#include "pins.h"
#include "tavik_source_identity.h"
#include "wide_text.h"

namespace tavik::cli {
namespace {

// The renderers' own class ids; they are never registered.
const CLSID kRendererClsid = {
    0x6A3E71D0, 0x2F5B, 0x4C8E, {0x9B, 0x41, 0x5D, 0x17, 0xC2, 0x08, 0xE3, 0x6F}};

using Getter = HRESULT (STDMETHODCALLTYPE IAMMediaContent::*)(BSTR*);

std::optional<std::string> Tag(IAMMediaContent* content, Getter getter) {
    BSTR text = nullptr;
    // A result other than S_OK, S_FALSE included, counts as no text. An empty but non-null string
    // is still a present tag.
    if ((content->*getter)(&text) != S_OK || text == nullptr) return std::nullopt;
    std::string utf8 = Utf16ToUtf8(text);
    // The getter hands the string over to its caller, so it is freed here once converted.
    SysFreeString(text);
    return utf8;
}

}  // namespace

SourceGraph::SourceGraph() : m_graph(graph::FilterGraph::Create()) {}

SourceGraph::~SourceGraph() {
    // The pin goes first, then the graph, while our own references still keep both filters alive
    // for the graph to take apart. The renderer is a raw pointer, so its reference has to be
    // released by hand.
    m_sourcePin.Reset();
    // The graph lets go of both filters and their connection.
    m_graph.Reset();
    m_source.Reset();
    if (m_renderer != nullptr) m_renderer->Release();
}

HRESULT SourceGraph::CreateSource(std::string* error) {
    const HRESULT hr = CreateSourceFilter(&m_source, error);
    if (FAILED(hr)) return hr;
    return m_graph->AddFilter(m_source.Get(), W("Kestrow Tavik Source Filter"));
}

HRESULT SourceGraph::Load(const std::string& path, std::string* reason) {
    ComPtr<IFileSourceFilter> fileSource;
    HRESULT hr = m_source.As(IID_IFileSourceFilter, &fileSource);
    if (SUCCEEDED(hr)) hr = fileSource->Load(FileNameToUtf16(path).c_str(), nullptr);
    if (FAILED(hr)) {
        *reason = LoadFailureReason(hr);
        // Two failures get a more exact cause after the general reason: a file that can't be
        // opened, and one that opened but whose content was refused. For the latter, a file kind
        // that isn't recognised leads to the hint about --log.
        if (hr == kLoadCannotOpen) {
            const std::string why = OpenFailureReason(path);
            if (!why.empty()) *reason += ": " + why;
        } else if (hr == VFW_E_UNSUPPORTED_STREAM) {
            const std::string kind = RefusedFileKind(path);
            *reason += ": " + (kind.empty() ? "the file opened, and --log shows why the filter "
                                              "refused it"
                                            : kind);
        }
        return hr;
    }
    std::vector<ComPtr<IPin>> pins;
    if (const HRESULT listed = graph::PinsOf(m_source.Get(), PINDIR_OUTPUT, &pins);
        FAILED(listed)) {
        *reason =
            "the filter loaded the file but cannot list its pins: " + StreamFailureReason(listed);
        // `hr` is still Load's own success here, as in the empty case below. A caller sees the
        // trouble from `reason` and from SourcePin(), not from the result.
        return hr;
    }
    if (pins.empty()) {
        *reason = "the filter loaded the file but offers no output pin";
        return hr;
    }
    // Further output pins are ignored: the graph has a single renderer.
    m_sourcePin = pins.front();
    return hr;
}

HRESULT SourceGraph::Connect(render::SampleHandler* handler, LPCWSTR name, std::string* reason) {
    HRESULT hr = S_OK;
    // Create reports its result through `hr` and may return null; both go on to the shared
    // Connect, which deals with the failure in one place.
    render::CRenderer* renderer = render::CRenderer::Create(name, kRendererClsid, handler, &hr);
    return Connect(renderer, hr, name, reason);
}

HRESULT SourceGraph::ConnectAudio(render::AudioSink* sink, std::string* reason) {
    HRESULT hr = S_OK;
    render::CRenderer* renderer =
        render::CAudioRenderer::Create(W("Audio Renderer"), kRendererClsid, sink, &hr);
    return Connect(renderer, hr, W("Audio Renderer"), reason);
}

HRESULT SourceGraph::Connect(render::CRenderer* renderer, HRESULT created, LPCWSTR name,
                             std::string* reason) {
    HRESULT hr = created;
    // Stored before anything can fail, so that the destructor releases the renderer even when
    // adding or connecting it fails.
    m_renderer = renderer;
    if (m_renderer == nullptr) {
        *reason = "cannot create the renderer: " + StreamFailureReason(hr);
        return hr;
    }
    hr = m_graph->AddFilter(m_renderer, name);
    // Both filters must be in the graph before their pins can be connected; CreateSource has
    // already added the source. The null media type leaves the format for the two pins to agree
    // on.
    if (SUCCEEDED(hr))
        hr = m_graph->ConnectDirect(m_sourcePin.Get(), m_renderer->InputPin(), nullptr);
    if (FAILED(hr)) *reason = "cannot connect the output pin: " + StreamFailureReason(hr);
    return hr;
}

TagTexts SourceGraph::Tags() const {
    TagTexts tags;
    ComPtr<IAMMediaContent> content;
    // A source without this interface gives a result with all five texts absent, not an error.
    if (FAILED(m_source.As(IID_IAMMediaContent, &content))) return tags;
    tags.author = Tag(content.Get(), &IAMMediaContent::get_AuthorName);
    tags.title = Tag(content.Get(), &IAMMediaContent::get_Title);
    tags.description = Tag(content.Get(), &IAMMediaContent::get_Description);
    tags.copyright = Tag(content.Get(), &IAMMediaContent::get_Copyright);
    tags.baseUrl = Tag(content.Get(), &IAMMediaContent::get_BaseURL);
    return tags;
}

}  // namespace tavik::cli

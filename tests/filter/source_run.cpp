/*
 * Creates the source filter, connects it to a renderer and drives the pair either through a filter
 * graph or by direct calls on the filters and pins. A run is built in order: SetRenderer, Create,
 * Load, Connect, then Run. m_wiring picks the route in each step, and m_inGraph and m_connected
 * record what Release has to undo. Release can be called again after it has finished, which the
 * destructor relies on.
 */
#include "source_run.h"

#include <widetext.h>

#include "pins.h"

namespace tavik::test {

SourceFilter::SourceFilter() {
    // m_pFilter holds no reference of its own. It is valid only while m_base, or another holder
    // such as the graph, keeps the filter alive.
    m_pFilter = static_cast<CMP3Source*>(CMP3Source::CreateInstance(nullptr, &m_created));
    if (m_pFilter == nullptr) return;
    // As the class factory does: the query gives the first reference.
    m_pFilter->NonDelegatingAddRef();
    IBaseFilter* pBase = nullptr;
    m_pFilter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pBase));
    // Gives back the temporary reference, leaving the one that the query added for m_base to take
    // over.
    m_pFilter->NonDelegatingRelease();
    m_base = ComPtr<IBaseFilter>::Attach(pBase);
}

HRESULT SourceFilter::Load(const std::u16string& path) {
    if (!m_base) return E_UNEXPECTED;
    ComPtr<IFileSourceFilter> file;
    const HRESULT hr = m_base->QueryInterface(IID_IFileSourceFilter, file.PutVoid());
    return FAILED(hr) ? hr : file->Load(reinterpret_cast<LPCOLESTR>(path.c_str()), nullptr);
}

// Needs a filter, but not a loaded one: a null pin stays null through the casts, and Seeking tests
// for that.
CAudioPin* SourceFilter::Pin() const {
    return static_cast<CAudioPin*>(static_cast<CSourceStream*>(m_pFilter->GetPin(0)));
}

ComPtr<IFileSourceFilter> SourceFilter::FileSource() const {
    IFileSourceFilter* p = nullptr;
    m_base->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&p));
    return ComPtr<IFileSourceFilter>::Attach(p);
}

ComPtr<IAMMediaContent> SourceFilter::MediaContent() const {
    IAMMediaContent* p = nullptr;
    m_base->QueryInterface(IID_IAMMediaContent, reinterpret_cast<void**>(&p));
    return ComPtr<IAMMediaContent>::Attach(p);
}

// Seeking is asked of the output pin, not of the filter, so the result is empty until a Load has
// made the pin.
ComPtr<IMediaSeeking> SourceFilter::Seeking() const {
    IMediaSeeking* p = nullptr;
    if (Pin() != nullptr) {
        static_cast<IPin*>(Pin())->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&p));
    }
    return ComPtr<IMediaSeeking>::Attach(p);
}

SourceRun::SourceRun(Wiring wiring) : m_wiring(wiring) {
    // A direct run leaves m_graph null, so Graph, Join and EventCodes are for graph runs only.
    if (m_wiring == Wiring::Graph) m_graph = graph::FilterGraph::Create();
}

SourceRun::~SourceRun() {
    Release();
}

void SourceRun::SetRenderer(IBaseFilter* renderer, IPin* input) {
    m_renderer = ComPtr<IBaseFilter>::Attach(renderer);
    m_pInput = input;
}

HRESULT SourceRun::Create() {
    // m_source gets a value even when the filter inside it could not be made. That is why later
    // steps test Filter() and not just m_source.
    m_source.emplace();
    return m_source->Created();
}

HRESULT SourceRun::Load(const std::u16string& path) {
    return m_source ? m_source->Load(path) : E_UNEXPECTED;
}

HRESULT SourceRun::Join() {
    HRESULT hr = m_graph->AddFilter(m_source->Base(), W("Source"));
    if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_renderer.Get(), W("Renderer"));
    // Set even when adding failed, so that Release still removes a filter that did get in and
    // Connect doesn't add the two again.
    m_inGraph = true;
    return hr;
}

HRESULT SourceRun::Connect() {
    if (Filter() == nullptr || !m_renderer) return E_UNEXPECTED;
    if (m_wiring == Wiring::Direct) {
        // The pin itself, not an enumerator: the run allocates only what the filter does.
        CBasePin* pin = Filter()->GetPin(0);
        if (pin == nullptr) return VFW_E_NOT_CONNECTED;
        const HRESULT hr = pin->Connect(m_pInput, nullptr);
        // Set only in a direct run, where Release must disconnect the pins itself.
        m_connected = SUCCEEDED(hr);
        return hr;
    }
    std::vector<ComPtr<IPin>> pins;
    if (const HRESULT hr = graph::PinsOf(m_source->Base(), PINDIR_OUTPUT, &pins); FAILED(hr)) {
        return hr;
    }
    if (pins.empty()) return VFW_E_NOT_CONNECTED;
    // A harness that loads in the graph has joined already; otherwise the filters are added here,
    // once the source is known to have an output pin.
    HRESULT hr = m_inGraph ? S_OK : Join();
    if (SUCCEEDED(hr)) hr = m_graph->ConnectDirect(pins.front().Get(), m_pInput, nullptr);
    return hr;
}

HRESULT SourceRun::Run() {
    if (m_wiring == Wiring::Graph) return m_graph->Run();
    if (Filter() == nullptr || !m_renderer) return E_UNEXPECTED;
    // The source starts delivering when it is paused, so the renderer has to be ready to receive
    // by then. The same order is kept for Run.
    HRESULT hr = m_renderer->Pause();
    if (SUCCEEDED(hr)) hr = m_source->Base()->Pause();
    if (SUCCEEDED(hr)) hr = m_renderer->Run(0);
    if (SUCCEEDED(hr)) hr = m_source->Base()->Run(0);
    if (FAILED(hr)) Stop();
    return hr;
}

HRESULT SourceRun::Stop() {
    if (m_wiring == Wiring::Graph) return m_graph->Stop();
    // The renderer is stopped even if the source failed to stop; the source's error is the one
    // returned.
    HRESULT hr = Filter() != nullptr ? m_source->Base()->Stop() : S_OK;
    if (m_renderer) {
        const HRESULT rendererHr = m_renderer->Stop();
        if (SUCCEEDED(hr)) hr = rendererHr;
    }
    return hr;
}

HRESULT SourceRun::Seek(REFERENCE_TIME start) {
    if (m_wiring == Wiring::Direct) return E_UNEXPECTED;
    return m_graph->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                 AM_SEEKING_NoPositioning);
}

// Streaming stops before anything is removed or disconnected. Each flag is cleared once its part
// is undone, so a second call, as when a derived destructor has already released, finds nothing
// left to do.
void SourceRun::Release() {
    if (m_inGraph) {
        m_graph->Stop();
        if (m_renderer) m_graph->RemoveFilter(m_renderer.Get());
        if (Filter() != nullptr) m_graph->RemoveFilter(m_source->Base());
        m_inGraph = false;
    }
    if (m_wiring == Wiring::Direct) Stop();
    if (m_connected) {
        // Disconnect clears only the pin it is called on, so both ends need the call. The base
        // classes refuse it while the filter isn't stopped, hence the Stop above.
        Filter()->GetPin(0)->Disconnect();
        m_pInput->Disconnect();
        m_connected = false;
    }
    m_source.reset();
    m_renderer.Reset();
    m_pInput = nullptr;
}

std::vector<LONG> SourceRun::EventCodes() const {
    std::vector<LONG> codes;
    for (const graph::GraphEvent& event : m_graph->Events()) {
        codes.push_back(event.code);
    }
    return codes;
}

}  // namespace tavik::test

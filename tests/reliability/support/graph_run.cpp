#include "graph_run.h"

#include <widetext.h>

#include <chrono>
#include <cstdlib>

#include "pins.h"

namespace tavik::reliability {
namespace {

// The renderer's own class id; it is never registered.
const CLSID kRendererClsid = {
    0x0E51C2B4, 0x7A1D, 0x4F60, {0x8C, 0x2E, 0x91, 0x3B, 0x55, 0x07, 0xAD, 0x14}};

void StoreSetting(HKEY root, LPCWSTR path, LPCWSTR name, DWORD value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        std::abort();
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

}  // namespace

HRESULT CreateSourceFilter(CMP3Source** filter, ComPtr<IBaseFilter>* base) {
    HRESULT hr = S_OK;
    *filter = static_cast<CMP3Source*>(CMP3Source::CreateInstance(nullptr, &hr));
    if (*filter == nullptr) return hr;
    // As the class factory does: the query gives the first reference.
    (*filter)->NonDelegatingAddRef();
    IBaseFilter* face = nullptr;
    (*filter)->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&face));
    (*filter)->NonDelegatingRelease();
    *base = ComPtr<IBaseFilter>::Attach(face);
    return hr;
}

HRESULT LoadSourceFilter(IBaseFilter* source, LPCWSTR path) {
    if (source == nullptr) return E_UNEXPECTED;
    ComPtr<IFileSourceFilter> file;
    const HRESULT hr = source->QueryInterface(IID_IFileSourceFilter, file.PutVoid());
    return FAILED(hr) ? hr : file->Load(path, nullptr);
}

DirectRun::DirectRun() {
    HRESULT hr = S_OK;
    m_pRenderer = render::CRenderer::Create(W("Renderer"), kRendererClsid, &m_delivery, &hr);
    m_renderer = ComPtr<IBaseFilter>::Attach(m_pRenderer);
}

DirectRun::~DirectRun() {
    Release();
}

HRESULT DirectRun::Connect() {
    if (!m_source || !m_renderer) return E_UNEXPECTED;
    // The pin itself, not an enumerator: the run allocates only what the filter does.
    CBasePin* pin = m_filter->GetPin(0);
    if (pin == nullptr) return VFW_E_NOT_CONNECTED;
    const HRESULT hr = pin->Connect(m_pRenderer->InputPin(), nullptr);
    m_connected = SUCCEEDED(hr);
    return hr;
}

HRESULT DirectRun::Run() {
    if (!m_source || !m_renderer) return E_UNEXPECTED;
    HRESULT hr = m_renderer->Pause();
    if (SUCCEEDED(hr)) hr = m_source->Pause();
    if (SUCCEEDED(hr)) hr = m_renderer->Run(0);
    if (SUCCEEDED(hr)) hr = m_source->Run(0);
    if (FAILED(hr)) Stop();
    return hr;
}

void DirectRun::Stop() {
    if (m_source) m_source->Stop();
    if (m_renderer) m_renderer->Stop();
}

void DirectRun::Release() {
    Stop();
    if (m_connected) {
        m_filter->GetPin(0)->Disconnect();
        m_pRenderer->InputPin()->Disconnect();
        m_connected = false;
    }
    m_source.Reset();
    m_filter = nullptr;
    m_renderer.Reset();
    m_pRenderer = nullptr;
}

void StoreFilterSettings(DWORD loadByRingTone, DWORD monitorPowerStatus) {
    StoreSetting(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"), W("LoadByRingTone"),
                 loadByRingTone);
    StoreSetting(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"), W("MonitorPowerStatus"),
                 monitorPowerStatus);
}

HRESULT Delivery::OnSample(const BYTE* data, LONG length) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_bytes.insert(m_bytes.end(), data, data + length);
    return S_OK;
}

// Each streaming run starts with a new segment, on the thread that then
// delivers the run's samples: what came before belongs to an earlier run.
void Delivery::OnNewSegment(REFERENCE_TIME) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_bytes.clear();
}

void Delivery::OnFlush() {}

void Delivery::OnEndOfStream() {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_ends;
    m_changed.notify_all();
}

unsigned Delivery::EndsOfStream() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ends;
}

bool Delivery::WaitForEndsOfStream(unsigned count, DWORD milliseconds) const {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                              [this, count] { return m_ends >= count; });
}

std::vector<BYTE> Delivery::Bytes() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_bytes;
}

GraphRun::GraphRun() : m_graph(graph::FilterGraph::Create()) {
    HRESULT hr = S_OK;
    m_pRenderer = render::CRenderer::Create(W("Renderer"), kRendererClsid, &m_delivery, &hr);
    m_renderer = ComPtr<IBaseFilter>::Attach(m_pRenderer);
}

GraphRun::~GraphRun() {
    Release();
}

HRESULT GraphRun::Create() {
    return CreateSourceFilter(&m_filter, &m_source);
}

HRESULT GraphRun::Load(LPCWSTR path) {
    return LoadSourceFilter(m_source.Get(), path);
}

HRESULT GraphRun::Connect() {
    if (!m_source || !m_renderer) return E_UNEXPECTED;
    std::vector<ComPtr<IPin>> pins;
    if (const HRESULT hr = graph::PinsOf(m_source.Get(), PINDIR_OUTPUT, &pins); FAILED(hr)) {
        return hr;
    }
    if (pins.empty()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_graph->AddFilter(m_source.Get(), W("Source"));
    if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_renderer.Get(), W("Renderer"));
    m_inGraph = true;
    if (SUCCEEDED(hr))
        hr = m_graph->ConnectDirect(pins.front().Get(), m_pRenderer->InputPin(), nullptr);
    return hr;
}

HRESULT GraphRun::Run() {
    m_endsBeforeRun = m_delivery.EndsOfStream();
    return m_graph->Run();
}

LONG GraphRun::WaitForEnd(DWORD milliseconds) {
    if (!m_delivery.WaitForEndsOfStream(m_endsBeforeRun + 1, milliseconds)) return 0;
    LONG code = 0;
    return m_graph->WaitForCompletion(milliseconds, &code) == S_OK ? code : 0;
}

HRESULT GraphRun::Seek(REFERENCE_TIME start) {
    m_endsBeforeRun = m_delivery.EndsOfStream();
    return m_graph->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                 AM_SEEKING_NoPositioning);
}

void GraphRun::Release() {
    if (m_inGraph) {
        m_graph->Stop();
        if (m_renderer) m_graph->RemoveFilter(m_renderer.Get());
        if (m_source) m_graph->RemoveFilter(m_source.Get());
        m_inGraph = false;
    }
    m_source.Reset();
    m_filter = nullptr;
    m_renderer.Reset();
    m_pRenderer = nullptr;
}

}  // namespace tavik::reliability

/*
 * Feeds what the renderer delivers into a record and lets a test wait for the end of one
 * particular run. Run and Seek note how many ends of stream are recorded before they start
 * anything, and WaitForEnd waits for one more than that.
 */
#include "graph_run.h"

#include <widetext.h>

#include <cstdlib>
#include <utility>

#include "tavik_source_identity.h"

namespace tavik::reliability {
namespace {

// The renderer's own class id; it is never registered.
const CLSID kRendererClsid = {
    0x0E51C2B4, 0x7A1D, 0x4F60, {0x8C, 0x2E, 0x91, 0x3B, 0x55, 0x07, 0xAD, 0x14}};

void StoreSetting(HKEY root, LPCWSTR path, LPCWSTR name, DWORD value) {
    HKEY key = nullptr;
    // Aborts the whole process, since a test running on without its setting would check the wrong
    // configuration.
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        std::abort();
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

}  // namespace

void StoreFilterSettings(DWORD loadByRingTone, DWORD monitorPowerStatus) {
    StoreSetting(HKEY_CURRENT_USER, kRingToneSettingKey, kRingToneSettingValue, loadByRingTone);
    StoreSetting(HKEY_LOCAL_MACHINE, kPowerSettingKey, kPowerSettingValue, monitorPowerStatus);
}

HRESULT Delivery::OnSample(const BYTE* data, LONG length) {
    test::ReceivedSample sample;
    sample.bytes.assign(data, data + length);
    m_record.Sample(std::move(sample));
    return S_OK;
}

// Each streaming run starts with a new segment, on the thread that then
// delivers the run's samples: what came before belongs to an earlier run.
void Delivery::OnNewSegment(REFERENCE_TIME start) {
    m_record.Segment(start);
}

RendererRun::RendererRun(Wiring wiring) : SourceRun(wiring) {
    HRESULT hr = S_OK;
    render::CRenderer* renderer =
        render::CRenderer::Create(W("Renderer"), kRendererClsid, &m_delivery, &hr);
    SetRenderer(renderer, renderer == nullptr ? nullptr : renderer->InputPin());
}

HRESULT RendererRun::Run() {
    // Counted before the start: a short file may end before SourceRun::Run returns, and a later
    // count would include that end and leave WaitForEnd waiting for another.
    m_endsBeforeRun = Delivered().EndsOfStream();
    return SourceRun::Run();
}

LONG RendererRun::WaitForEnd(DWORD milliseconds) {
    // With 2 ends noted, this waits for the third. The graph wait below gets the full time again,
    // so a call can last twice the milliseconds given.
    if (!Delivered().WaitForEndsOfStream(m_endsBeforeRun + 1, milliseconds)) return 0;
    LONG code = 0;
    return Graph().WaitForCompletion(milliseconds, &code) == S_OK ? code : 0;
}

HRESULT RendererRun::Seek(REFERENCE_TIME start) {
    m_endsBeforeRun = Delivered().EndsOfStream();
    return SourceRun::Seek(start);
}

}  // namespace tavik::reliability

/*
 * Walks a fixed list of filters for COM callers. NewFilterEnumerator moves the list in, and Next,
 * Skip and Reset only move a position through it, so filters that join or leave the graph later do
 * not show. The position has no lock, so callers that share one enumerator must take turns.
 */
#include "filter_enumerator.h"

#include <new>

namespace tavik::graph {
namespace {

class FilterEnumerator final : public IEnumFilters {
  public:
    FilterEnumerator(std::vector<ComPtr<IBaseFilter>> filters, size_t position)
        : m_filters(std::move(filters)), m_position(position) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IEnumFilters)) {
            *ppv = static_cast<IEnumFilters*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG count = InterlockedDecrement(&m_cRef);
        if (count == 0) delete this;
        return count;
    }

    STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
        if (ppFilter == nullptr) return E_POINTER;
        if (pcFetched == nullptr && cFilters > 1) return E_INVALIDARG;
        ULONG fetched = 0;
        // With five filters and the position at 3, Next(4) hands out two, leaves the position at 5
        // and returns S_FALSE.
        while (fetched < cFilters && m_position < m_filters.size()) {
            IBaseFilter* filter = m_filters[m_position++].Get();
            // This reference belongs to the caller, who must release it.
            filter->AddRef();
            ppFilter[fetched++] = filter;
        }
        if (pcFetched != nullptr) *pcFetched = fetched;
        return fetched == cFilters ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG cFilters) override {
        // The position never passes the size, so this cannot wrap, and comparing with what is left
        // avoids adding a large cFilters.
        const size_t left = m_filters.size() - m_position;
        if (cFilters > left) {
            m_position = m_filters.size();
            return S_FALSE;
        }
        m_position += cFilters;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumFilters** ppEnum) override {
        if (ppEnum == nullptr) return E_POINTER;
        *ppEnum = new (std::nothrow) FilterEnumerator(m_filters, m_position);
        return *ppEnum == nullptr ? E_OUTOFMEMORY : S_OK;
    }

  private:
    ~FilterEnumerator() = default;

    // Starts at 1 for the creator, hence no AddRef in NewFilterEnumerator or Clone.
    volatile LONG m_cRef = 1;
    const std::vector<ComPtr<IBaseFilter>> m_filters;
    size_t m_position;
};

}  // namespace

IEnumFilters* NewFilterEnumerator(std::vector<ComPtr<IBaseFilter>> filters) {
    return new (std::nothrow) FilterEnumerator(std::move(filters), 0);
}

}  // namespace tavik::graph

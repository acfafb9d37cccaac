// Media samples and the allocators that own them: CMediaSample,
// CBaseAllocator and CMemAllocator, whose buffers live in one block of memory.
#pragma once

#include <windows.h>

#include <strmif.h>

#include "strmbase/com_object.h"
#include "strmbase/sync.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample {
  public:
    CMediaSample(LPCWSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = NULL,
                 LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    // IUnknown; the last Release hands the sample back to its allocator.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSample
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG lActual) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    HRESULT SetPointer(BYTE* ptr, LONG cBytes);

  protected:
    friend class CBaseAllocator;

    enum {
        Sample_SyncPoint = 0x01,
        Sample_Preroll = 0x02,
        Sample_Discontinuity = 0x04,
        Sample_TypeChanged = 0x08,
        Sample_TimeValid = 0x10,
        Sample_MediaTimeValid = 0x20,
        Sample_StopValid = 0x100
    };

    LPCWSTR m_pName;
    DWORD m_dwFlags;
    LPBYTE m_pBuffer;
    LONG m_lActual;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    CMediaSample* m_pNext;  // link in the allocator's free list
    REFERENCE_TIME m_Start;
    REFERENCE_TIME m_End;
    LONGLONG m_MediaStart;
    LONGLONG m_MediaEnd;
    AM_MEDIA_TYPE* m_pMediaType;
    volatile LONG m_cRef;
};

// The bookkeeping every allocator shares: properties, commit state, the free
// list and the wait for a free sample. Each sample handed out holds a
// reference on the allocator until it comes back.
class CBaseAllocator : public CUnknown, public IMemAllocator {
  public:
    CBaseAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemAllocator
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP Commit() override;
    // Wakes every GetBuffer that waits; the memory goes once all samples are back.
    STDMETHODIMP Decommit() override;
    // Waits for a free sample unless AM_GBF_NOWAIT; the times and the other
    // flags are not used.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

  protected:
    // A singly linked list through CMediaSample::m_pNext.
    class CSampleList {
      public:
        void Add(CMediaSample* pSample);
        CMediaSample* RemoveHead();
        int GetCount() const { return m_nOnList; }

      private:
        CMediaSample* m_List = NULL;
        int m_nOnList = 0;
    };

    // Called under m_cs at commit: make m_lCount samples of m_lSize bytes.
    virtual HRESULT Alloc() = 0;
    // Called under m_cs once decommitted with every sample back.
    virtual void Free() = 0;

    CCritSec m_cs;
    CSampleList m_lFree;
    CAMEvent m_evFree;  // manual reset: a sample came back or the allocator was decommitted
    LONG m_lAllocated;  // samples in existence
    LONG m_lCount;
    LONG m_lSize;
    LONG m_lAlignment;
    LONG m_lPrefix;
    BOOL m_bChanged;  // properties set since the last Alloc
    BOOL m_bCommitted;
    BOOL m_bDecommitInProgress;
};

class CMemAllocator : public CBaseAllocator {
  public:
    CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;

    // A new allocator holding one reference for the caller, or the failure.
    static HRESULT Create(LPCWSTR pName, IMemAllocator** ppAlloc);

    // Rounds the buffer size so that each prefix starts aligned; the
    // alignment must be a power of two.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;

  protected:
    HRESULT Alloc() override;
    void Free() override;

    LPBYTE m_pBuffer;
};

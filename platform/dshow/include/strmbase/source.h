// CSource, a filter whose pins make their own data, and CSourceStream, its
// output pin with a streaming thread that fills samples and delivers them.
#pragma once

#include <windows.h>

#include <strmif.h>

#include "strmbase/base_filter.h"
#include "strmbase/base_pin.h"
#include "strmbase/media_type.h"
#include "strmbase/sync.h"
#include "strmbase/worker_thread.h"

class CSourceStream;

class CSource : public CBaseFilter {
  public:
    CSource(LPCWSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
    CSource(LPCWSTR pName, LPUNKNOWN lpunk, CLSID clsid);
    // Deletes the pins.
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // The filter's state lock, also the lock of its pins' connections.
    CCritSec* pStateLock() { return &m_cStateLock; }

    // CSourceStream's constructor and destructor call these.
    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);

    // Pin identifiers are positions counted from 1: "1", "2", ...
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    // The position of the pin counted from 0, or -1.
    int FindPinNumber(IPin* iPin);

  protected:
    int m_iPins;
    CSourceStream** m_paStreams;
    CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
  public:
    // Adds the pin to `pms`; a failure to do so is reported through phr.
    CSourceStream(LPCWSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
    // Leaves the filter's pins.
    ~CSourceStream() override;

    // The requests the streaming thread obeys.
    enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
    HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
    HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }
    using CBaseOutputPin::Run;

    // When the filter pauses from Stopped with the pin connected: commits
    // the allocator and starts the streaming thread (CMD_INIT, CMD_PAUSE).
    HRESULT Active() override;
    // Decommits the allocator, which frees a thread that waits for a
    // buffer, and ends the thread (CMD_STOP, CMD_EXIT).
    HRESULT Inactive() override;

    // The position counted from 1.
    STDMETHODIMP QueryId(LPWSTR* Id) override;

  protected:
    // S_OK: deliver the sample; S_FALSE: the stream has ended; a failure
    // ends the stream and aborts the graph with EC_ERRORABORT.
    virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;

    // Called on the streaming thread: when it starts, before it ends, and
    // at the start of every streaming run.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
    BOOL CheckRequest(Command* pCom);

    DWORD ThreadProc() override;
    // One streaming run: takes a sample, fills it and delivers it until the
    // stream ends, a delivery fails, or a request other than a run or pause
    // arrives. S_FALSE when a request ended it.
    virtual HRESULT DoBufferProcessingLoop();

    // Accepts exactly the type GetMediaType(CMediaType*) gives.
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    // Under the state lock: position 0 is GetMediaType(CMediaType*).
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // The pin's one type.
    virtual HRESULT GetMediaType(CMediaType* /*pMediaType*/) { return E_UNEXPECTED; }

    CSource* m_pFilter;
};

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

    // The requests the streaming thread obeys. Made on the streaming thread
    // itself (a stop or a seek that came back from a call it made
    // downstream), they are noted and obeyed once that call has returned:
    // a stop ends the run, a run after it starts a new one, and an exit lets
    // the thread go, to end without waiting for anyone.
    enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return Request(CMD_INIT); }
    HRESULT Exit() { return Request(CMD_EXIT); }
    HRESULT Run() { return Request(CMD_RUN); }
    HRESULT Pause() { return Request(CMD_PAUSE); }
    HRESULT Stop() { return Request(CMD_STOP); }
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

    // The thread holds a reference on the filter while it runs, so that a
    // release that a call downstream brings back cannot delete the pin under
    // it; the filter may go with that reference, at the thread's end.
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

  private:
    // What the thread noted of the requests it made itself.
    enum OwnRequest { OWN_NONE, OWN_STOP, OWN_RESTART, OWN_EXIT };

    HRESULT Request(Command com);
    DWORD ServeRequests();
    // A request from a client, or one the thread made itself that ends the run.
    BOOL RunEndingRequest(Command* pCom);
    OwnRequest TakeOwnRequest();

    OwnRequest m_ownRequest = OWN_NONE;  // streaming thread only
};

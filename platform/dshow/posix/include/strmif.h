// POSIX stand-in for the SDK's strmif.h: the DirectShow interfaces and the
// records they pass, with the SDK's names, IIDs, method order and
// signatures. IDL `long` is written LONG so that it stays 32-bit on LP64.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

// Gives filters, pins, allocators and the graph a common binary contract: plain records plus
// abstract COM interfaces, each paired with its IID. A graph joins filters and connects an output
// pin to an input pin on an AM_MEDIA_TYPE; the two then settle on an allocator. After that,
// samples go from IMemAllocator::GetBuffer through IMemInputPin::Receive downstream, while Quality
// messages travel the other way. Field layout and method order are part of the contract, so
// neither may be rearranged. Times are in units of 100 ns: one second is 10,000,000.
typedef LONGLONG REFERENCE_TIME;
typedef double REFTIME;
typedef DWORD_PTR HEVENT;
typedef DWORD_PTR HSEMAPHORE;

// The interfaces refer to each other in both directions, as IFilterGraph takes an IBaseFilter and
// IBaseFilter takes an IFilterGraph, so the names are needed before the definitions.
struct IPin;
struct IBaseFilter;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IFilterGraph;
struct IReferenceClock;
struct IMediaSample;
struct IMemAllocator;

#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

// The record owns two resources: the format block, which is task memory, and a reference on pUnk.
// Plain assignment copies just the pointers, so freeing both records would free the block twice;
// CopyMediaType makes a real copy.
typedef struct _AMMediaType {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    // Meaningful when bFixedSizeSamples is set; CMediaType::GetSampleSize reports 0 otherwise.
    ULONG lSampleSize;
    // Tells how to interpret the bytes at pbFormat, so check it together with cbFormat before
    // casting the block to a structure.
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
} AM_MEDIA_TYPE;

typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;

typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

typedef struct _PinInfo {
    // QueryPinInfo returns this pointer with a reference, which the caller must release even if it
    // wanted just the name.
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

typedef struct _FilterInfo {
    // The 128 characters include the terminating null, which leaves 127 for the name.
    WCHAR achName[MAX_FILTER_NAME];
    // Null while the filter is in no graph; otherwise it carries a reference for the caller to
    // release.
    IFilterGraph* pGraph;
} FILTER_INFO;

// Used both as a request and as the answer: SetProperties may settle on other values than those
// asked for, so a caller has to check the actual ones.
typedef struct _AllocatorProperties {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    // Bytes reserved in front of each buffer, in addition to cbBuffer.
    LONG cbPrefix;
} ALLOCATOR_PROPERTIES;

typedef enum tagQualityMessageType { Famine = 0, Flood = 1 } QualityMessageType;

typedef struct tagQuality {
    QualityMessageType Type;
    // In thousandths of the current rate: 1000 asks for no change, 800 for a cut to 80 percent.
    LONG Proportion;
    // Type and Proportion take four bytes each, so Late starts at offset 8 and TimeStamp at 16.
    TAVIK_ALIGN64 REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
} Quality;

// Flags of IMemAllocator::GetBuffer.
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
// GetBuffer then fails at once if no buffer is free, instead of blocking until one comes back or
// the allocator is decommitted.
#define AM_GBF_NOWAIT 4
#define AM_GBF_NODDSURFACELOCK 8

// The low two bits are a number, not separate flags: mask them and compare. For example, 0x5 & 0x3
// gives 0x1, absolute positioning, with 0x4 asking for a key frame as well; testing 0x1 alone
// would also match incremental positioning, 0x3.
typedef enum AM_SEEKING_SeekingFlags {
    AM_SEEKING_NoPositioning = 0x0,
    AM_SEEKING_AbsolutePositioning = 0x1,
    AM_SEEKING_RelativePositioning = 0x2,
    AM_SEEKING_IncrementalPositioning = 0x3,
    AM_SEEKING_PositioningBitsMask = 0x3,
    AM_SEEKING_SeekToKeyFrame = 0x4,
    AM_SEEKING_ReturnTime = 0x8,
    AM_SEEKING_Segment = 0x10,
    AM_SEEKING_NoFlush = 0x20
} AM_SEEKING_SEEKING_FLAGS;

// Independent bits, combined with OR: absolute, forward and backward seeking plus stop position
// and duration make 0x1 | 0x2 | 0x4 | 0x10 | 0x20 = 0x37.
typedef enum AM_SEEKING_SeekingCapabilities {
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
    AM_SEEKING_CanPlayBackwards = 0x40,
    AM_SEEKING_CanDoSegments = 0x80,
    AM_SEEKING_Source = 0x100
} AM_SEEKING_SEEKING_CAPABILITIES;

// Filter merits, as the filter mapper ranks filters.
enum {
    MERIT_PREFERRED = 0x800000,
    MERIT_NORMAL = 0x600000,
    MERIT_UNLIKELY = 0x400000,
    // Automatic graph building considers filters ranked above this value. The compressor merits
    // lie below it, so compressors have to be added explicitly.
    MERIT_DO_NOT_USE = 0x200000,
    MERIT_SW_COMPRESSOR = 0x100000,
    MERIT_HW_COMPRESSOR = 0x100050
};

// Registration records of a filter's pins and their media types.
typedef struct {
    // CLSID is another name for GUID; these two point to a media major type and subtype, not to
    // classes.
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
} REGPINTYPES;

typedef struct {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    // bZero says that the filter may have no instance of this pin, bMany that it may have several.
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    // The length of the array at lpMediaType. The record merely points to the array, which must
    // stay alive as long as the record is used.
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
} REGFILTERPINS;

// The SDK declares IPersist in objidl.h; the COM family here has no other
// persistence interface, so it lives with the filters that need it.
DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);
MIDL_INTERFACE("0000010c-0000-0000-C000-000000000046")
IPersist : public IUnknown {
  public:
    STDMETHOD(GetClassID)(CLSID * pClassID) PURE;
};

DEFINE_GUID(IID_IPin, 0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Connect is called on one pin, which offers a type to the other through ReceiveConnection.
// Disconnect undoes just its own side, so both pins have to be disconnected. EndOfStream, the
// flush calls and NewSegment travel downstream and are made on input pins.
MIDL_INTERFACE("56a86891-0ad4-11ce-b03a-0020af0ba770")
IPin : public IUnknown {
  public:
    STDMETHOD(Connect)(IPin * pReceivePin, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(ReceiveConnection)(IPin * pConnector, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(Disconnect)() PURE;
    STDMETHOD(ConnectedTo)(IPin * *pPin) PURE;
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE * pmt) PURE;
    STDMETHOD(QueryPinInfo)(PIN_INFO * pInfo) PURE;
    STDMETHOD(QueryDirection)(PIN_DIRECTION * pPinDir) PURE;
    STDMETHOD(QueryId)(LPWSTR * Id) PURE;
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes * *ppEnum) PURE;
    STDMETHOD(QueryInternalConnections)(IPin * *apPin, ULONG * nPin) PURE;
    STDMETHOD(EndOfStream)() PURE;
    STDMETHOD(BeginFlush)() PURE;
    STDMETHOD(EndFlush)() PURE;
    STDMETHOD(NewSegment)(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) PURE;
};
typedef IPin* PPIN;

DEFINE_GUID(IID_IEnumPins, 0x56A86892, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
// Next returns S_OK when it delivers the full count and S_FALSE when it delivers fewer, so
// SUCCEEDED alone doesn't show the end. Each pin comes with a reference for the caller to release.
MIDL_INTERFACE("56a86892-0ad4-11ce-b03a-0020af0ba770")
IEnumPins : public IUnknown {
  public:
    STDMETHOD(Next)(ULONG cPins, IPin * *ppPins, ULONG * pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cPins) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumPins * *ppEnum) PURE;
};

DEFINE_GUID(IID_IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55,
            0x59, 0x5A);
// Unlike the other enumerators here, Next hands out task-memory records, to be freed with
// DeleteMediaType.
MIDL_INTERFACE("89c31040-846b-11ce-97d3-00aa0055595a")
IEnumMediaTypes : public IUnknown {
  public:
    STDMETHOD(Next)(ULONG cMediaTypes, AM_MEDIA_TYPE * *ppMediaTypes, ULONG * pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cMediaTypes) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMediaTypes * *ppEnum) PURE;
};

DEFINE_GUID(IID_IFilterGraph, 0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
MIDL_INTERFACE("56a8689f-0ad4-11ce-b03a-0020af0ba770")
IFilterGraph : public IUnknown {
  public:
    STDMETHOD(AddFilter)(IBaseFilter * pFilter, LPCWSTR pName) PURE;
    STDMETHOD(RemoveFilter)(IBaseFilter * pFilter) PURE;
    STDMETHOD(EnumFilters)(IEnumFilters * *ppEnum) PURE;
    STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter * *ppFilter) PURE;
    STDMETHOD(ConnectDirect)(IPin * ppinOut, IPin * ppinIn, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(Reconnect)(IPin * ppin) PURE;
    STDMETHOD(Disconnect)(IPin * ppin) PURE;
    STDMETHOD(SetDefaultSyncSource)() PURE;
};

DEFINE_GUID(IID_IEnumFilters, 0x56A86893, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
MIDL_INTERFACE("56a86893-0ad4-11ce-b03a-0020af0ba770")
IEnumFilters : public IUnknown {
  public:
    STDMETHOD(Next)(ULONG cFilters, IBaseFilter * *ppFilter, ULONG * pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cFilters) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumFilters * *ppEnum) PURE;
};

DEFINE_GUID(IID_IMediaFilter, 0x56A86899, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
// Run's tStart is the clock time at which stream time is zero. With tStart 50,000,000, a sample
// stamped 20,000,000 is due when the clock reads 70,000,000.
MIDL_INTERFACE("56a86899-0ad4-11ce-b03a-0020af0ba770")
IMediaFilter : public IPersist {
  public:
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Run)(REFERENCE_TIME tStart) PURE;
    STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE * State) PURE;
    STDMETHOD(SetSyncSource)(IReferenceClock * pClock) PURE;
    STDMETHOD(GetSyncSource)(IReferenceClock * *pClock) PURE;
};

DEFINE_GUID(IID_IBaseFilter, 0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
// JoinFilterGraph gets null when the filter leaves the graph. The filter keeps the graph pointer
// without a reference, because the graph already holds one on the filter and a cycle would keep
// both alive.
MIDL_INTERFACE("56a86895-0ad4-11ce-b03a-0020af0ba770")
IBaseFilter : public IMediaFilter {
  public:
    STDMETHOD(EnumPins)(IEnumPins * *ppEnum) PURE;
    STDMETHOD(FindPin)(LPCWSTR Id, IPin * *ppPin) PURE;
    STDMETHOD(QueryFilterInfo)(FILTER_INFO * pInfo) PURE;
    STDMETHOD(JoinFilterGraph)(IFilterGraph * pGraph, LPCWSTR pName) PURE;
    STDMETHOD(QueryVendorInfo)(LPWSTR * pVendorInfo) PURE;
};

DEFINE_GUID(IID_IReferenceClock, 0x56A86897, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
            0xA7, 0x70);
// AdviseTime signals its event once, at baseTime + streamTime; AdvisePeriodic keeps releasing its
// semaphore until Unadvise is called with the cookie.
MIDL_INTERFACE("56a86897-0ad4-11ce-b03a-0020af0ba770")
IReferenceClock : public IUnknown {
  public:
    STDMETHOD(GetTime)(REFERENCE_TIME * pTime) PURE;
    STDMETHOD(AdviseTime)
    (REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent, DWORD_PTR * pdwAdviseCookie)
        PURE;
    STDMETHOD(AdvisePeriodic)
    (REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
     DWORD_PTR * pdwAdviseCookie) PURE;
    STDMETHOD(Unadvise)(DWORD_PTR dwAdviseCookie) PURE;
};

DEFINE_GUID(IID_IMediaSample, 0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
// The Is... methods answer S_OK for yes and S_FALSE for no, so compare with S_OK. GetSize is the
// buffer's capacity, GetActualDataLength the valid bytes in it. GetMediaType gives S_FALSE and
// null unless the type changes with this sample.
MIDL_INTERFACE("56a8689a-0ad4-11ce-b03a-0020af0ba770")
IMediaSample : public IUnknown {
  public:
    STDMETHOD(GetPointer)(BYTE * *ppBuffer) PURE;
    STDMETHOD_(LONG, GetSize)() PURE;
    STDMETHOD(GetTime)(REFERENCE_TIME * pTimeStart, REFERENCE_TIME * pTimeEnd) PURE;
    STDMETHOD(SetTime)(REFERENCE_TIME * pTimeStart, REFERENCE_TIME * pTimeEnd) PURE;
    STDMETHOD(IsSyncPoint)() PURE;
    STDMETHOD(SetSyncPoint)(BOOL bIsSyncPoint) PURE;
    STDMETHOD(IsPreroll)() PURE;
    STDMETHOD(SetPreroll)(BOOL bIsPreroll) PURE;
    STDMETHOD_(LONG, GetActualDataLength)() PURE;
    STDMETHOD(SetActualDataLength)(LONG lLen) PURE;
    STDMETHOD(GetMediaType)(AM_MEDIA_TYPE * *ppMediaType) PURE;
    STDMETHOD(SetMediaType)(AM_MEDIA_TYPE * pMediaType) PURE;
    STDMETHOD(IsDiscontinuity)() PURE;
    STDMETHOD(SetDiscontinuity)(BOOL bDiscontinuity) PURE;
    STDMETHOD(GetMediaTime)(LONGLONG * pTimeStart, LONGLONG * pTimeEnd) PURE;
    STDMETHOD(SetMediaTime)(LONGLONG * pTimeStart, LONGLONG * pTimeEnd) PURE;
};

DEFINE_GUID(IID_IMemAllocator, 0x56A8689C, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
// Properties are set first, then Commit makes GetBuffer usable. Decommit makes waiting GetBuffer
// calls fail, which lets a blocked streaming thread stop.
MIDL_INTERFACE("56a8689c-0ad4-11ce-b03a-0020af0ba770")
IMemAllocator : public IUnknown {
  public:
    STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES * pRequest, ALLOCATOR_PROPERTIES * pActual) PURE;
    STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES * pProps) PURE;
    STDMETHOD(Commit)() PURE;
    STDMETHOD(Decommit)() PURE;
    STDMETHOD(GetBuffer)
    (IMediaSample * *ppBuffer, REFERENCE_TIME * pStartTime, REFERENCE_TIME * pEndTime,
     DWORD dwFlags) PURE;
    STDMETHOD(ReleaseBuffer)(IMediaSample * pBuffer) PURE;
};

DEFINE_GUID(IID_IMemInputPin, 0x56A8689D, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
            0x70);
// The output pin chooses the allocator and announces it with NotifyAllocator before streaming. A
// receiver that keeps a sample after Receive returns needs its own reference.
MIDL_INTERFACE("56a8689d-0ad4-11ce-b03a-0020af0ba770")
IMemInputPin : public IUnknown {
  public:
    STDMETHOD(GetAllocator)(IMemAllocator * *ppAllocator) PURE;
    STDMETHOD(NotifyAllocator)(IMemAllocator * pAllocator, BOOL bReadOnly) PURE;
    STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES * pProps) PURE;
    STDMETHOD(Receive)(IMediaSample * pSample) PURE;
    STDMETHOD(ReceiveMultiple)
    (IMediaSample * *pSamples, LONG nSamples, LONG * nSamplesProcessed) PURE;
    STDMETHOD(ReceiveCanBlock)() PURE;
};

DEFINE_GUID(IID_IMediaSeeking, 0x36B73880, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF,
            0x60);
// CheckCapabilities both reads and rewrites its argument, leaving the supported bits of those
// asked for.
MIDL_INTERFACE("36b73880-c2c8-11cf-8b46-00805f6cef60")
IMediaSeeking : public IUnknown {
  public:
    STDMETHOD(GetCapabilities)(DWORD * pCapabilities) PURE;
    STDMETHOD(CheckCapabilities)(DWORD * pCapabilities) PURE;
    STDMETHOD(IsFormatSupported)(const GUID* pFormat) PURE;
    STDMETHOD(QueryPreferredFormat)(GUID * pFormat) PURE;
    STDMETHOD(GetTimeFormat)(GUID * pFormat) PURE;
    STDMETHOD(IsUsingTimeFormat)(const GUID* pFormat) PURE;
    STDMETHOD(SetTimeFormat)(const GUID* pFormat) PURE;
    STDMETHOD(GetDuration)(LONGLONG * pDuration) PURE;
    STDMETHOD(GetStopPosition)(LONGLONG * pStop) PURE;
    STDMETHOD(GetCurrentPosition)(LONGLONG * pCurrent) PURE;
    STDMETHOD(ConvertTimeFormat)
    (LONGLONG * pTarget, const GUID* pTargetFormat, LONGLONG Source, const GUID* pSourceFormat)
        PURE;
    STDMETHOD(SetPositions)
    (LONGLONG * pCurrent, DWORD dwCurrentFlags, LONGLONG * pStop, DWORD dwStopFlags) PURE;
    STDMETHOD(GetPositions)(LONGLONG * pCurrent, LONGLONG * pStop) PURE;
    STDMETHOD(GetAvailable)(LONGLONG * pEarliest, LONGLONG * pLatest) PURE;
    STDMETHOD(SetRate)(double dRate) PURE;
    STDMETHOD(GetRate)(double* pdRate) PURE;
    STDMETHOD(GetPreroll)(LONGLONG * pllPreroll) PURE;
};

DEFINE_GUID(IID_IQualityControl, 0x56A868A5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
            0xA7, 0x70);
MIDL_INTERFACE("56a868a5-0ad4-11ce-b03a-0020af0ba770")
IQualityControl : public IUnknown {
  public:
    STDMETHOD(Notify)(IBaseFilter * pSelf, Quality q) PURE;
    STDMETHOD(SetSink)(IQualityControl * piqc) PURE;
};

DEFINE_GUID(IID_IFileSourceFilter, 0x56A868A6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
            0xA7, 0x70);
// The name from GetCurFile is task memory, which the caller frees with CoTaskMemFree.
MIDL_INTERFACE("56a868a6-0ad4-11ce-b03a-0020af0ba770")
IFileSourceFilter : public IUnknown {
  public:
    STDMETHOD(Load)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(GetCurFile)(LPOLESTR * ppszFileName, AM_MEDIA_TYPE * pmt) PURE;
};

DEFINE_GUID(IID_IAMovieSetup, 0xA3D8CEC0, 0x7E5A, 0x11CF, 0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF,
            0x20);
MIDL_INTERFACE("a3d8cec0-7e5a-11cf-bbc5-00805f6cef20")
IAMovieSetup : public IUnknown {
  public:
    STDMETHOD(Register)() PURE;
    STDMETHOD(Unregister)() PURE;
};

DEFINE_GUID(IID_IMediaEventSink, 0x56A868A2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
            0xA7, 0x70);
// Filters reach this through their graph. The parameters are LONG_PTR so that an event can carry a
// pointer.
MIDL_INTERFACE("56a868a2-0ad4-11ce-b03a-0020af0ba770")
IMediaEventSink : public IUnknown {
  public:
    STDMETHOD(Notify)(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) PURE;
};

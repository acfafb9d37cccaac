// CMediaType, an AM_MEDIA_TYPE that owns its format block, and the helpers
// for plain AM_MEDIA_TYPE records.
#pragma once

#include <windows.h>

#include <strmif.h>

// MPEG-1/2 Layer III audio, the wave format tag 0x0055 as a subtype; no SDK
// header declares it.
EXTERN_C const GUID MEDIASUBTYPE_MPEGLAYER3;

class CMediaType : public AM_MEDIA_TYPE {
  public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    // A failed copy of the format block is reported through phr and leaves
    // the type without one.
    CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = NULL);
    CMediaType(const CMediaType& mt, HRESULT* phr = NULL);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& mt);
    CMediaType& operator=(const AM_MEDIA_TYPE& mt);
    // Same types and the same format block, byte for byte.
    bool operator==(const CMediaType& rt) const;
    bool operator!=(const CMediaType& rt) const { return !(*this == rt); }

    HRESULT Set(const CMediaType& rt);
    HRESULT Set(const AM_MEDIA_TYPE& rt);

    // A type with a major type.
    BOOL IsValid() const;

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype) { majortype = *ptype; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype) { subtype = *ptype; }
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
    // 0 means samples of variable size.
    void SetSampleSize(ULONG sz);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }
    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Copies `length` bytes into a format block of its own.
    BOOL SetFormat(BYTE* pFormat, ULONG length);
    void ResetFormatBuffer();
    // A format block of `length` bytes (uninitialised), or null.
    BYTE* AllocFormatBuffer(ULONG length);
    // As AllocFormatBuffer, keeping the bytes the old block and the new one share.
    BYTE* ReallocFormatBuffer(ULONG length);

    // Back to the empty type; does not free a format block.
    void InitMediaType();
    // No major type or no format type: a type to match, not to connect with.
    BOOL IsPartiallySpecified() const;
    // Equal in every field that the partial type specifies.
    BOOL MatchesPartial(const CMediaType* ppartial) const;
};

// Frees the format block of `mt` and releases its pUnk.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a type made by CreateMediaType, format block included.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A task-memory copy of `pSrc`, or null.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Copies `pmtSource` over `pmtTarget`, whose old contents it does not free.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);

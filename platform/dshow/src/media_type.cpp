/*
 * Creates, copies, compares and frees media types, which own a format block and may hold a
 * reference on pUnk. The free functions carry the ownership rules: FreeMediaType empties a type,
 * DeleteMediaType also frees the structure, and CopyMediaType and CreateMediaType make deep
 * copies. CMediaType builds on them for construction, assignment and destruction. Format blocks
 * have to come from CoTaskMemAlloc, because they are freed with CoTaskMemFree.
 */
#include <streams.h>

#include <cstring>

EXTERN_C const GUID MEDIASUBTYPE_MPEGLAYER3 = {
    0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Pointers and length are reset after release, so a second call on the same type does nothing.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.pbFormat != NULL) {
        CoTaskMemFree(mt.pbFormat);
        mt.pbFormat = NULL;
    }
    mt.cbFormat = 0;
    if (mt.pUnk != NULL) {
        mt.pUnk->Release();
        mt.pUnk = NULL;
    }
}

// Meant for types from CreateMediaType; the structure itself must be task memory, so one on the
// stack needs FreeMediaType instead.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == NULL) {
        return;
    }
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

// The target is overwritten without being freed, so it must not own anything on entry.
// CMediaType::Set empties it first for this reason.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    CheckPointer(pmtTarget, E_POINTER);
    CheckPointer(pmtSource, E_POINTER);
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat != NULL) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (pmtTarget->pbFormat == NULL) {
            pmtTarget->cbFormat = 0;
            // The plain copy above brought over pUnk without a reference. Clearing it keeps a
            // later FreeMediaType from releasing a reference the target never took.
            pmtTarget->pUnk = NULL;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        // A length without a block, or a block without a length, copies as none.
        pmtTarget->pbFormat = NULL;
        pmtTarget->cbFormat = 0;
    }
    if (pmtTarget->pUnk != NULL) {
        pmtTarget->pUnk->AddRef();
    }
    return S_OK;
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    if (pSrc == NULL) {
        return NULL;
    }
    AM_MEDIA_TYPE* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pmt == NULL) {
        return NULL;
    }
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        // A failed copy leaves the new type owning nothing, so freeing the structure is enough.
        CoTaskMemFree(pmt);
        return NULL;
    }
    return pmt;
}

CMediaType::CMediaType() {
    InitMediaType();
}

CMediaType::CMediaType(const GUID* type) {
    InitMediaType();
    majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr) {
    const HRESULT hr = CopyMediaType(this, &mt);
    if (FAILED(hr) && phr != NULL) {
        *phr = hr;
    }
}

CMediaType::CMediaType(const CMediaType& mt, HRESULT* phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE&>(mt), phr) {}

CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const CMediaType& mt) {
    Set(mt);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
    Set(mt);
    return *this;
}

// Sample size, the sample flags and pUnk take no part in the comparison. Two types without a
// format block are equal if their three GUIDs are.
bool CMediaType::operator==(const CMediaType& rt) const {
    return majortype == rt.majortype && subtype == rt.subtype && formattype == rt.formattype &&
           cbFormat == rt.cbFormat &&
           (cbFormat == 0 || (pbFormat != NULL && rt.pbFormat != NULL &&
                              std::memcmp(pbFormat, rt.pbFormat, cbFormat) == 0));
}

HRESULT CMediaType::Set(const CMediaType& rt) {
    return Set(static_cast<const AM_MEDIA_TYPE&>(rt));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
    // Without this test, assigning a type to itself would free the format block before copying it.
    if (&rt == this) {
        return S_OK;
    }
    FreeMediaType(*this);
    const HRESULT hr = CopyMediaType(this, &rt);
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

BOOL CMediaType::IsValid() const {
    return majortype != GUID_NULL;
}

void CMediaType::SetSampleSize(ULONG sz) {
    if (sz == 0) {
        SetVariableSize();
        lSampleSize = 0;
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

BOOL CMediaType::SetFormat(BYTE* pFormat, ULONG length) {
    // For a length of 0 the buffer is null, so the call returns FALSE and the old format stays.
    BYTE* pBuffer = AllocFormatBuffer(length);
    if (pBuffer == NULL) {
        return FALSE;
    }
    std::memcpy(pBuffer, pFormat, length);
    return TRUE;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat != NULL) {
        CoTaskMemFree(pbFormat);
    }
    pbFormat = NULL;
    cbFormat = 0;
}

namespace {

// Gives the type a format block of the given length, keeping the first bytes
// of the old block when asked. The old block stays if the new one can't be had,
// rather than leave the type inconsistent.
BYTE* ReplaceFormatBuffer(CMediaType& mt, ULONG length, bool keepContents) {
    if (length == 0) {
        return NULL;
    }
    // A block of the right length is reused with its old bytes in it, even when the contents need
    // not be kept.
    if (mt.pbFormat != NULL && mt.cbFormat == length) {
        return mt.pbFormat;
    }
    BYTE* pNewFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pNewFormat == NULL) {
        return NULL;
    }
    if (keepContents && mt.pbFormat != NULL) {
        // Copies the shorter of both lengths. Going from 40 to 60 bytes keeps 40 and leaves the
        // last 20 unset; going from 40 to 18 keeps 18.
        std::memcpy(pNewFormat, mt.pbFormat, mt.cbFormat < length ? mt.cbFormat : length);
    }
    // The old block can go only now, after its bytes were copied.
    mt.ResetFormatBuffer();
    mt.pbFormat = pNewFormat;
    mt.cbFormat = length;
    return pNewFormat;
}

}  // namespace

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    return ReplaceFormatBuffer(*this, length, false);
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    return ReplaceFormatBuffer(*this, length, true);
}

// Overwrites the pointers without freeing them, so it suits only a type that owns nothing, as in
// the constructors.
void CMediaType::InitMediaType() {
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

// An open subtype does not count as partial; only the major type and the format type do.
BOOL CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || formattype == GUID_NULL;
}

// GUID_NULL in the partial type matches anything. If only its major type is set, subtype and
// format of this type are free; once its format type is set, the format blocks must be equal too.
BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const {
    if (ppartial->majortype != GUID_NULL && majortype != ppartial->majortype) {
        return FALSE;
    }
    if (ppartial->subtype != GUID_NULL && subtype != ppartial->subtype) {
        return FALSE;
    }
    if (ppartial->formattype != GUID_NULL) {
        if (formattype != ppartial->formattype || cbFormat != ppartial->cbFormat) {
            return FALSE;
        }
        if (cbFormat != 0 && (pbFormat == NULL || ppartial->pbFormat == NULL ||
                              std::memcmp(pbFormat, ppartial->pbFormat, cbFormat) != 0)) {
            return FALSE;
        }
    }
    return TRUE;
}

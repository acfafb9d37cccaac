// Prints what code compiled against the DirectShow headers depends on: the
// vtable slot of every interface method, the IIDs and GUIDs, the layout of
// the records (size, alignment, offsets) and the values of the codes and
// flags. Built once against our POSIX headers and once with mingw-w64 against
// the SDK's, for Windows of the same word size; the two outputs must be
// identical.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <evcode.h>
#include <mmreg.h>
#include <oaidl.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

// The SDK's strmiids library lacks IID_IAMMediaContent; this program defines
// it itself, on both targets alike.
#include <initguid.h>

#include <qnetwork.h>

namespace {

// A pointer to a virtual member function is two words: the byte offset of
// its vtable entry and the this-adjustment. The Itanium C++ ABI (x86) marks
// it virtual by adding 1 to the offset; the ARM C++ ABI keeps the offset as
// it is and marks the adjustment instead (twice the adjustment, plus 1).
#if defined(__arm__) || defined(__aarch64__)
constexpr int kVirtualMarkWord = 1;
// The ARM form stores the plain byte offset, so nothing is taken off it. With 8-byte pointers, the
// entry at slot 3 gives raw[0] = 24, and (24 - 0) / 8 is 3.
constexpr std::ptrdiff_t kOffsetMark = 0;
#else
// On x86 the mark sits in the first word. A non-virtual function leaves that word holding its
// address, which is even, so bit 0 tells the two kinds apart.
constexpr int kVirtualMarkWord = 0;
// The mark has to come off before the division. With 8-byte pointers slot 3 is stored as 25, and
// (25 - 1) / 8 is 3.
constexpr std::ptrdiff_t kOffsetMark = 1;
#endif

// Reads the slot out of the bytes of the member pointer, so it needs neither an object nor an
// implementation of the interface. It is a template because each method signature gives &I::m a
// type of its own.
template <typename Method>
void PrintSlot(const char* name, Method method) {
    // The decoding below holds for the two-word form alone. An ABI with another size, such as the
    // one-word pointers MSVC uses for simple classes, stops the build here instead of printing
    // wrong slots.
    static_assert(sizeof(method) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t raw[2];
    // The language has no cast from a member pointer to an integer, so the bytes are copied into
    // two words of the same total size.
    std::memcpy(raw, &method, sizeof(raw));
    // Tests bit 0 of the word that carries the mark on this processor: the offset on x86, the
    // adjustment on ARM. Without this check a function address would be divided and printed as if
    // it were a slot.
    if ((raw[kVirtualMarkWord] & 1) == 0) {
        // A method that is virtual in one set of headers and not in the other therefore gives two
        // different lines, and the comparison of the outputs shows it.
        std::printf("slot %s not virtual\n", name);
        return;
    }
    // Dividing by the pointer size turns the byte offset into an index. The cast keeps the
    // arithmetic signed: sizeof is unsigned and would otherwise turn the whole division unsigned,
    // which %td does not expect.
    std::printf("slot %s %td\n", name,
                (raw[0] - kOffsetMark) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// Prints the usual registry form with fixed widths, so leading zeros stay: a Data2 of 0xA comes
// out as 000A. The cast of Data1 makes %08lX right whichever 32-bit type the headers give that
// field.
void PrintGuid(const char* name, const GUID& g) {
    std::printf("guid %s {%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n", name,
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// Widens every value to 64 bits, so one format serves enumerators, macros and result codes. The
// signedness of the type shows as well: -1 in a signed 32-bit type prints sixteen F digits, while
// the same bits in an unsigned one print eight.
void PrintValue(const char* name, long long value) {
    std::printf("value %s 0x%llX\n", name, static_cast<unsigned long long>(value));
}

}  // namespace

// Builds the label and the member pointer from the same two words, so they can't drift apart:
// SLOT(IPin, Connect) passes "IPin::Connect" and &IPin::Connect. An overloaded method name would
// not compile, because the type of the pointer could not be deduced.
#define SLOT(I, m) PrintSlot(#I "::" #m, &I::m)
// Binds a reference to the GUID object, so a declaration in a header is not enough: a definition
// has to be linked in, from a library or from this program.
#define GUID_OF(g) PrintGuid(#g, g)
// The # operator takes its argument before macro expansion, so VALUE(MAX_PIN_NAME) prints that
// name and not the number behind it. Calling VALUE through another macro would lose the name.
#define VALUE(v) PrintValue(#v, static_cast<long long>(v))
// Serves plain scalar and enumeration types, which have no fields to list.
#define SIZE(T) std::printf("size %s %zu\n", #T, sizeof(T))
// The alignment is printed beside the size because it decides where the record lands inside a
// larger one, even when the sizes agree.
#define RECORD(T) std::printf("record %s size %zu align %zu\n", #T, sizeof(T), alignof(T))
// Prints the offset, then the size. The size is needed too: a field that grew into the padding
// behind it would leave every offset as it was. The operand of sizeof is not evaluated, so no
// object is needed.
#define FIELD(T, f) std::printf("field %s.%s %zu %zu\n", #T, #f, offsetof(T, f), sizeof(T::f))

// Makes no comparison itself and returns 0 whatever the values are; the verdict comes from
// comparing the two outputs as text. Both builds compile this same list, so an added line appears
// in both, and a name that one set of headers lacks stops that build.
int main() {
    // IUnknown takes slots 0 to 2, so the first method of an interface derived directly from it is
    // at slot 3.
    SLOT(IPersist, GetClassID);

    // IMediaFilter extends IPersist, so its own six methods follow GetClassID at slots 4 to 9.
    // Inherited methods are not listed again under the derived interface.
    SLOT(IMediaFilter, Stop);
    SLOT(IMediaFilter, Pause);
    SLOT(IMediaFilter, Run);
    SLOT(IMediaFilter, GetState);
    SLOT(IMediaFilter, SetSyncSource);
    SLOT(IMediaFilter, GetSyncSource);

    // The chain goes on: three IUnknown methods, one of IPersist and six of IMediaFilter come
    // first, which puts EnumPins at slot 10.
    SLOT(IBaseFilter, EnumPins);
    SLOT(IBaseFilter, FindPin);
    SLOT(IBaseFilter, QueryFilterInfo);
    SLOT(IBaseFilter, JoinFilterGraph);
    SLOT(IBaseFilter, QueryVendorInfo);

    SLOT(IPin, Connect);
    SLOT(IPin, ReceiveConnection);
    SLOT(IPin, Disconnect);
    SLOT(IPin, ConnectedTo);
    SLOT(IPin, ConnectionMediaType);
    SLOT(IPin, QueryPinInfo);
    SLOT(IPin, QueryDirection);
    SLOT(IPin, QueryId);
    SLOT(IPin, QueryAccept);
    SLOT(IPin, EnumMediaTypes);
    SLOT(IPin, QueryInternalConnections);
    SLOT(IPin, EndOfStream);
    SLOT(IPin, BeginFlush);
    SLOT(IPin, EndFlush);
    SLOT(IPin, NewSegment);

    // The three enumerators have the same four methods in the same order, but they are separate
    // interface types, so each is printed for itself.
    SLOT(IEnumPins, Next);
    SLOT(IEnumPins, Skip);
    SLOT(IEnumPins, Reset);
    SLOT(IEnumPins, Clone);
    SLOT(IEnumMediaTypes, Next);
    SLOT(IEnumMediaTypes, Skip);
    SLOT(IEnumMediaTypes, Reset);
    SLOT(IEnumMediaTypes, Clone);
    SLOT(IEnumFilters, Next);
    SLOT(IEnumFilters, Skip);
    SLOT(IEnumFilters, Reset);
    SLOT(IEnumFilters, Clone);

    SLOT(IFilterGraph, AddFilter);
    SLOT(IFilterGraph, RemoveFilter);
    SLOT(IFilterGraph, EnumFilters);
    SLOT(IFilterGraph, FindFilterByName);
    SLOT(IFilterGraph, ConnectDirect);
    SLOT(IFilterGraph, Reconnect);
    SLOT(IFilterGraph, Disconnect);
    SLOT(IFilterGraph, SetDefaultSyncSource);

    SLOT(IReferenceClock, GetTime);
    SLOT(IReferenceClock, AdviseTime);
    SLOT(IReferenceClock, AdvisePeriodic);
    SLOT(IReferenceClock, Unadvise);

    // Several of these methods share a signature, IsSyncPoint and IsPreroll for one. Two of them
    // swapped in a header would still compile and would call the wrong method, which the slot
    // number reveals.
    SLOT(IMediaSample, GetPointer);
    SLOT(IMediaSample, GetSize);
    SLOT(IMediaSample, GetTime);
    SLOT(IMediaSample, SetTime);
    SLOT(IMediaSample, IsSyncPoint);
    SLOT(IMediaSample, SetSyncPoint);
    SLOT(IMediaSample, IsPreroll);
    SLOT(IMediaSample, SetPreroll);
    SLOT(IMediaSample, GetActualDataLength);
    SLOT(IMediaSample, SetActualDataLength);
    SLOT(IMediaSample, GetMediaType);
    SLOT(IMediaSample, SetMediaType);
    SLOT(IMediaSample, IsDiscontinuity);
    SLOT(IMediaSample, SetDiscontinuity);
    SLOT(IMediaSample, GetMediaTime);
    SLOT(IMediaSample, SetMediaTime);

    SLOT(IMemAllocator, SetProperties);
    SLOT(IMemAllocator, GetProperties);
    SLOT(IMemAllocator, Commit);
    SLOT(IMemAllocator, Decommit);
    SLOT(IMemAllocator, GetBuffer);
    SLOT(IMemAllocator, ReleaseBuffer);

    SLOT(IMemInputPin, GetAllocator);
    SLOT(IMemInputPin, NotifyAllocator);
    SLOT(IMemInputPin, GetAllocatorRequirements);
    SLOT(IMemInputPin, Receive);
    SLOT(IMemInputPin, ReceiveMultiple);
    SLOT(IMemInputPin, ReceiveCanBlock);

    SLOT(IMediaSeeking, GetCapabilities);
    SLOT(IMediaSeeking, CheckCapabilities);
    SLOT(IMediaSeeking, IsFormatSupported);
    SLOT(IMediaSeeking, QueryPreferredFormat);
    SLOT(IMediaSeeking, GetTimeFormat);
    SLOT(IMediaSeeking, IsUsingTimeFormat);
    SLOT(IMediaSeeking, SetTimeFormat);
    SLOT(IMediaSeeking, GetDuration);
    SLOT(IMediaSeeking, GetStopPosition);
    SLOT(IMediaSeeking, GetCurrentPosition);
    SLOT(IMediaSeeking, ConvertTimeFormat);
    SLOT(IMediaSeeking, SetPositions);
    SLOT(IMediaSeeking, GetPositions);
    SLOT(IMediaSeeking, GetAvailable);
    SLOT(IMediaSeeking, SetRate);
    SLOT(IMediaSeeking, GetRate);
    SLOT(IMediaSeeking, GetPreroll);

    SLOT(IQualityControl, Notify);
    SLOT(IQualityControl, SetSink);
    SLOT(IFileSourceFilter, Load);
    SLOT(IFileSourceFilter, GetCurFile);
    SLOT(IAMovieSetup, Register);
    SLOT(IAMovieSetup, Unregister);
    SLOT(IMediaEventSink, Notify);

    // This interface extends IDispatch, whose four methods come after the three of IUnknown, so
    // the thirteen getters run from slot 7 to slot 19. They share one signature, so the compiler
    // can't notice a changed order.
    SLOT(IAMMediaContent, get_AuthorName);
    SLOT(IAMMediaContent, get_Title);
    SLOT(IAMMediaContent, get_Rating);
    SLOT(IAMMediaContent, get_Description);
    SLOT(IAMMediaContent, get_Copyright);
    SLOT(IAMMediaContent, get_BaseURL);
    SLOT(IAMMediaContent, get_LogoURL);
    SLOT(IAMMediaContent, get_LogoIconURL);
    SLOT(IAMMediaContent, get_WatermarkURL);
    SLOT(IAMMediaContent, get_MoreInfoURL);
    SLOT(IAMMediaContent, get_MoreInfoBannerImage);
    SLOT(IAMMediaContent, get_MoreInfoBannerURL);
    SLOT(IAMMediaContent, get_MoreInfoText);

    // QueryInterface compares these by value, so a single wrong digit makes an interface look
    // absent without any error at build time.
    GUID_OF(IID_IPersist);
    GUID_OF(IID_IMediaFilter);
    GUID_OF(IID_IBaseFilter);
    GUID_OF(IID_IPin);
    GUID_OF(IID_IEnumPins);
    GUID_OF(IID_IEnumMediaTypes);
    GUID_OF(IID_IEnumFilters);
    GUID_OF(IID_IFilterGraph);
    GUID_OF(IID_IReferenceClock);
    GUID_OF(IID_IMediaSample);
    GUID_OF(IID_IMemAllocator);
    GUID_OF(IID_IMemInputPin);
    GUID_OF(IID_IMediaSeeking);
    GUID_OF(IID_IQualityControl);
    GUID_OF(IID_IFileSourceFilter);
    GUID_OF(IID_IAMovieSetup);
    GUID_OF(IID_IMediaEventSink);
    // The definition comes from qnetwork.h being included after initguid.h, which turns
    // DEFINE_GUID from a declaration into a definition. With the two includes swapped, this name
    // would be declared but not defined here.
    GUID_OF(IID_IAMMediaContent);
    GUID_OF(MEDIATYPE_Audio);
    GUID_OF(MEDIATYPE_Stream);
    GUID_OF(MEDIASUBTYPE_PCM);
    GUID_OF(MEDIASUBTYPE_MPEG1Audio);
    GUID_OF(FORMAT_None);
    GUID_OF(FORMAT_WaveFormatEx);
    GUID_OF(TIME_FORMAT_NONE);
    GUID_OF(TIME_FORMAT_FRAME);
    GUID_OF(TIME_FORMAT_BYTE);
    GUID_OF(TIME_FORMAT_SAMPLE);
    GUID_OF(TIME_FORMAT_FIELD);
    GUID_OF(TIME_FORMAT_MEDIA_TIME);
    GUID_OF(CLSID_FilterGraph);
    GUID_OF(CLSID_MemoryAllocator);

    // The pointers make the layout depend on the word size. In a 64-bit build formattype ends at
    // byte 60 and pUnk moves up to 64, for a size of 88; in a 32-bit build pUnk stays at 60 and
    // the size is 72.
    RECORD(AM_MEDIA_TYPE);
    FIELD(AM_MEDIA_TYPE, majortype);
    FIELD(AM_MEDIA_TYPE, subtype);
    FIELD(AM_MEDIA_TYPE, bFixedSizeSamples);
    FIELD(AM_MEDIA_TYPE, bTemporalCompression);
    FIELD(AM_MEDIA_TYPE, lSampleSize);
    FIELD(AM_MEDIA_TYPE, formattype);
    FIELD(AM_MEDIA_TYPE, pUnk);
    FIELD(AM_MEDIA_TYPE, cbFormat);
    FIELD(AM_MEDIA_TYPE, pbFormat);
    // Four 32-bit fields, 16 bytes in all. A plain long has 8 bytes on 64-bit POSIX systems and
    // would double the record, which these lines would show.
    RECORD(ALLOCATOR_PROPERTIES);
    FIELD(ALLOCATOR_PROPERTIES, cBuffers);
    FIELD(ALLOCATOR_PROPERTIES, cbBuffer);
    FIELD(ALLOCATOR_PROPERTIES, cbAlign);
    FIELD(ALLOCATOR_PROPERTIES, cbPrefix);
    // The name is an array of 2-byte characters, so 128 of them take 256 bytes. With the 4-byte
    // wchar_t common on POSIX systems the field would print 512.
    RECORD(PIN_INFO);
    FIELD(PIN_INFO, pFilter);
    FIELD(PIN_INFO, dir);
    FIELD(PIN_INFO, achName);
    RECORD(FILTER_INFO);
    FIELD(FILTER_INFO, achName);
    FIELD(FILTER_INFO, pGraph);
    RECORD(Quality);
    FIELD(Quality, Type);
    FIELD(Quality, Proportion);
    FIELD(Quality, Late);
    FIELD(Quality, TimeStamp);
    RECORD(REGPINTYPES);
    FIELD(REGPINTYPES, clsMajorType);
    FIELD(REGPINTYPES, clsMinorType);
    RECORD(REGFILTERPINS);
    FIELD(REGFILTERPINS, strName);
    FIELD(REGFILTERPINS, bRendered);
    FIELD(REGFILTERPINS, bOutput);
    FIELD(REGFILTERPINS, bZero);
    FIELD(REGFILTERPINS, bMany);
    FIELD(REGFILTERPINS, clsConnectsToFilter);
    FIELD(REGFILTERPINS, strConnectsToPin);
    FIELD(REGFILTERPINS, nMediaTypes);
    FIELD(REGFILTERPINS, lpMediaType);
    // The record is packed, so it ends right after cbSize at 18 bytes. With natural alignment the
    // 4-byte fields would round it up to 20.
    RECORD(WAVEFORMATEX);
    FIELD(WAVEFORMATEX, wFormatTag);
    FIELD(WAVEFORMATEX, nChannels);
    FIELD(WAVEFORMATEX, nSamplesPerSec);
    FIELD(WAVEFORMATEX, nAvgBytesPerSec);
    FIELD(WAVEFORMATEX, nBlockAlign);
    FIELD(WAVEFORMATEX, wBitsPerSample);
    FIELD(WAVEFORMATEX, cbSize);
    // The extra fields start at byte 18, directly behind the packed header, and the whole takes 30
    // bytes. The difference, 12, is what MPEGLAYER3_WFX_EXTRA_BYTES has to be.
    RECORD(MPEGLAYER3WAVEFORMAT);
    FIELD(MPEGLAYER3WAVEFORMAT, wfx);
    FIELD(MPEGLAYER3WAVEFORMAT, wID);
    FIELD(MPEGLAYER3WAVEFORMAT, fdwFlags);
    FIELD(MPEGLAYER3WAVEFORMAT, nBlockSize);
    FIELD(MPEGLAYER3WAVEFORMAT, nFramesPerBlock);
    FIELD(MPEGLAYER3WAVEFORMAT, nCodecDelay);
    // The members llVal and dblVal share one union, so both must print the same offset, 8, behind
    // vt and the reserved words.
    RECORD(VARIANT);
    FIELD(VARIANT, vt);
    FIELD(VARIANT, llVal);
    FIELD(VARIANT, dblVal);
    // Both views of the union start at offset 0. On 32-bit x86 a plain long long in a record is
    // aligned to 4 under Linux and to 8 under Windows, so the alignment can differ while size and
    // offsets agree.
    RECORD(LARGE_INTEGER);
    FIELD(LARGE_INTEGER, u);
    FIELD(LARGE_INTEGER, QuadPart);
    SIZE(REFERENCE_TIME);
    SIZE(PIN_DIRECTION);
    SIZE(FILTER_STATE);

    VALUE(PINDIR_INPUT);
    VALUE(PINDIR_OUTPUT);
    VALUE(State_Stopped);
    VALUE(State_Paused);
    VALUE(State_Running);
    VALUE(Famine);
    VALUE(Flood);
    VALUE(MAX_PIN_NAME);
    VALUE(MAX_FILTER_NAME);
    VALUE(MERIT_PREFERRED);
    VALUE(MERIT_NORMAL);
    VALUE(MERIT_UNLIKELY);
    VALUE(MERIT_DO_NOT_USE);
    VALUE(MERIT_SW_COMPRESSOR);
    VALUE(MERIT_HW_COMPRESSOR);
    VALUE(AM_GBF_PREVFRAMESKIPPED);
    VALUE(AM_GBF_NOTASYNCPOINT);
    VALUE(AM_GBF_NOWAIT);
    VALUE(AM_GBF_NODDSURFACELOCK);
    VALUE(AM_SEEKING_NoPositioning);
    VALUE(AM_SEEKING_AbsolutePositioning);
    VALUE(AM_SEEKING_RelativePositioning);
    VALUE(AM_SEEKING_IncrementalPositioning);
    // Positioning is a two-bit number, not a set of separate flags: absolute is 1, relative 2,
    // incremental 3. The mask therefore has to be 3, and the modifier flags have to start above
    // it.
    VALUE(AM_SEEKING_PositioningBitsMask);
    VALUE(AM_SEEKING_SeekToKeyFrame);
    VALUE(AM_SEEKING_ReturnTime);
    VALUE(AM_SEEKING_Segment);
    VALUE(AM_SEEKING_NoFlush);
    // The capability flags are a separate set that reuses the same low bits; CanSeekAbsolute and
    // AbsolutePositioning are both 1.
    VALUE(AM_SEEKING_CanSeekAbsolute);
    VALUE(AM_SEEKING_CanSeekForwards);
    VALUE(AM_SEEKING_CanSeekBackwards);
    VALUE(AM_SEEKING_CanGetCurrentPos);
    VALUE(AM_SEEKING_CanGetStopPos);
    VALUE(AM_SEEKING_CanGetDuration);
    VALUE(AM_SEEKING_CanPlayBackwards);
    VALUE(AM_SEEKING_CanDoSegments);
    VALUE(AM_SEEKING_Source);
    VALUE(WAVE_FORMAT_PCM);
    VALUE(WAVE_FORMAT_MPEG);
    VALUE(WAVE_FORMAT_MPEGLAYER3);
    VALUE(MPEGLAYER3_WFX_EXTRA_BYTES);
    VALUE(MPEGLAYER3_ID_UNKNOWN);
    VALUE(MPEGLAYER3_ID_MPEG);
    VALUE(MPEGLAYER3_ID_CONSTANTFRAMESIZE);
    VALUE(MPEGLAYER3_FLAG_PADDING_ISO);
    VALUE(MPEGLAYER3_FLAG_PADDING_ON);
    VALUE(MPEGLAYER3_FLAG_PADDING_OFF);

    VALUE(EC_SYSTEMBASE);
    VALUE(EC_USER);
    VALUE(EC_COMPLETE);
    VALUE(EC_USERABORT);
    VALUE(EC_ERRORABORT);
    VALUE(EC_TIME);
    VALUE(EC_REPAINT);
    VALUE(EC_STREAM_ERROR_STOPPED);
    VALUE(EC_STREAM_ERROR_STILLPLAYING);
    VALUE(EC_ERROR_STILLPLAYING);
    VALUE(EC_PALETTE_CHANGED);
    VALUE(EC_VIDEO_SIZE_CHANGED);
    VALUE(EC_QUALITY_CHANGE);
    VALUE(EC_SHUTTING_DOWN);
    VALUE(EC_CLOCK_CHANGED);
    VALUE(EC_PAUSED);
    VALUE(EC_OPENING_FILE);
    VALUE(EC_BUFFERING_DATA);
    VALUE(EC_FULLSCREEN_LOST);
    VALUE(EC_ACTIVATE);
    VALUE(EC_NEED_RESTART);
    VALUE(EC_WINDOW_DESTROYED);
    VALUE(EC_DISPLAY_CHANGED);
    VALUE(EC_STARVATION);
    VALUE(EC_OLE_EVENT);
    VALUE(EC_NOTIFY_WINDOW);
    VALUE(EC_STREAM_CONTROL_STOPPED);
    VALUE(EC_STREAM_CONTROL_STARTED);
    VALUE(EC_END_OF_SEGMENT);
    VALUE(EC_SEGMENT_STARTED);
    VALUE(EC_LENGTH_CHANGED);

    // Failure codes are negative 32-bit values, so they print sign-extended: 0x80040200 appears as
    // 0xFFFFFFFF80040200.
    VALUE(VFW_E_INVALIDMEDIATYPE);
    VALUE(VFW_E_INVALIDSUBTYPE);
    VALUE(VFW_E_NEED_OWNER);
    VALUE(VFW_E_ENUM_OUT_OF_SYNC);
    VALUE(VFW_E_ALREADY_CONNECTED);
    VALUE(VFW_E_FILTER_ACTIVE);
    VALUE(VFW_E_NO_TYPES);
    VALUE(VFW_E_NO_ACCEPTABLE_TYPES);
    VALUE(VFW_E_INVALID_DIRECTION);
    VALUE(VFW_E_NOT_CONNECTED);
    VALUE(VFW_E_NO_ALLOCATOR);
    VALUE(VFW_E_RUNTIME_ERROR);
    VALUE(VFW_E_BUFFER_NOTSET);
    VALUE(VFW_E_BUFFER_OVERFLOW);
    VALUE(VFW_E_BADALIGN);
    VALUE(VFW_E_ALREADY_COMMITTED);
    VALUE(VFW_E_BUFFERS_OUTSTANDING);
    VALUE(VFW_E_NOT_COMMITTED);
    VALUE(VFW_E_SIZENOTSET);
    VALUE(VFW_E_NO_CLOCK);
    VALUE(VFW_E_NO_SINK);
    VALUE(VFW_E_NO_INTERFACE);
    VALUE(VFW_E_NOT_FOUND);
    VALUE(VFW_E_CANNOT_CONNECT);
    VALUE(VFW_E_CANNOT_RENDER);
    VALUE(VFW_E_CHANGING_FORMAT);
    VALUE(VFW_E_STATE_CHANGED);
    VALUE(VFW_E_NOT_STOPPED);
    VALUE(VFW_E_NOT_PAUSED);
    VALUE(VFW_E_NOT_RUNNING);
    VALUE(VFW_E_WRONG_STATE);
    VALUE(VFW_E_START_TIME_AFTER_END);
    VALUE(VFW_E_TYPE_NOT_ACCEPTED);
    VALUE(VFW_E_SAMPLE_REJECTED);
    VALUE(VFW_E_SAMPLE_REJECTED_EOS);
    VALUE(VFW_E_DUPLICATE_NAME);
    // The success twin of the code above has the top bit clear, so it prints as 0x4022D with no
    // sign extension.
    VALUE(VFW_S_DUPLICATE_NAME);
    VALUE(VFW_E_TIMEOUT);
    VALUE(VFW_E_INVALID_FILE_FORMAT);
    VALUE(VFW_E_ENUM_OUT_OF_RANGE);
    VALUE(VFW_E_CIRCULAR_GRAPH);
    VALUE(VFW_E_NOT_ALLOWED_TO_SAVE);
    VALUE(VFW_E_TIME_ALREADY_PASSED);
    VALUE(VFW_E_ALREADY_CANCELLED);
    VALUE(VFW_E_CORRUPT_GRAPH_FILE);
    VALUE(VFW_E_ADVISE_ALREADY_SET);
    VALUE(VFW_S_STATE_INTERMEDIATE);
    VALUE(VFW_E_NO_ADVISE_SET);
    VALUE(VFW_E_UNKNOWN_FILE_TYPE);
    VALUE(VFW_E_CANNOT_LOAD_SOURCE_FILTER);
    VALUE(VFW_S_PARTIAL_RENDER);
    VALUE(VFW_E_FILE_TOO_SHORT);
    VALUE(VFW_E_INVALID_FILE_VERSION);
    VALUE(VFW_S_SOME_DATA_IGNORED);
    VALUE(VFW_S_CONNECTIONS_DEFERRED);
    VALUE(VFW_E_INVALID_CLSID);
    VALUE(VFW_E_INVALID_MEDIA_TYPE);
    VALUE(VFW_E_SAMPLE_TIME_NOT_SET);
    VALUE(VFW_S_RESOURCE_NOT_NEEDED);
    VALUE(VFW_E_MEDIA_TIME_NOT_SET);
    VALUE(VFW_E_NO_TIME_FORMAT_SET);
    VALUE(VFW_E_MONO_AUDIO_HW);
    VALUE(VFW_S_MEDIA_TYPE_IGNORED);
    VALUE(VFW_E_NO_DECOMPRESSOR);
    VALUE(VFW_E_NO_AUDIO_HARDWARE);
    VALUE(VFW_S_AUDIO_NOT_RENDERED);
    VALUE(VFW_E_UNSUPPORTED_AUDIO);
    VALUE(VFW_E_NOT_IN_GRAPH);
    VALUE(VFW_S_ESTIMATED);
    VALUE(VFW_E_NO_TIME_FORMAT);
    VALUE(VFW_E_READ_ONLY);
    VALUE(VFW_E_BUFFER_UNDERFLOW);
    VALUE(VFW_E_UNSUPPORTED_STREAM);
    VALUE(VFW_E_NO_TRANSPORT);
    VALUE(VFW_S_STREAM_OFF);
    VALUE(VFW_S_CANT_CUE);
    VALUE(VFW_S_NO_STOP_TIME);
    VALUE(VFW_S_NO_MORE_ITEMS);
    VALUE(VFW_E_BAD_KEY);
    return 0;
}

// wsprintfW: the Windows conversions the system formats its messages with.
// Output stops at 1023 characters plus the terminator, as on Windows; an
// unknown conversion is copied to the output as written.
#include <cstdarg>

#include <windows.h>

namespace {

constexpr int kMaxOutput = 1024;  // characters, the terminator included

class Output {
  public:
    explicit Output(LPWSTR buffer) : m_buffer(buffer) {}

    void Put(WCHAR c) {
        if (m_count < kMaxOutput - 1) m_buffer[m_count++] = c;
    }
    void Put(LPCWSTR text, int length) {
        for (int i = 0; i < length; ++i) Put(text[i]);
    }
    void Pad(WCHAR c, int count) {
        for (int i = 0; i < count; ++i) Put(c);
    }
    int Finish() {
        m_buffer[m_count] = 0;
        return m_count;
    }

  private:
    LPWSTR m_buffer;
    int m_count = 0;
};

struct Spec {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
};

// A converted field: an optional sign, then the body, padded to the width.
void PutField(Output& out, const Spec& spec, WCHAR sign, LPCWSTR body, int length) {
    const int used = length + (sign != 0 ? 1 : 0);
    const int padding = spec.width > used ? spec.width - used : 0;
    if (spec.leftAlign) {
        if (sign != 0) out.Put(sign);
        out.Put(body, length);
        out.Pad(u' ', padding);
    } else if (spec.zeroPad) {
        if (sign != 0) out.Put(sign);
        out.Pad(u'0', padding);
        out.Put(body, length);
    } else {
        out.Pad(u' ', padding);
        if (sign != 0) out.Put(sign);
        out.Put(body, length);
    }
}

void PutNumber(Output& out, const Spec& spec, WCHAR sign, DWORD value, DWORD base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    WCHAR text[16];
    int start = sizeof(text) / sizeof(text[0]);
    do {
        text[--start] = static_cast<WCHAR>(digits[value % base]);
        value /= base;
    } while (value != 0);
    PutField(out, spec, sign, text + start,
             static_cast<int>(sizeof(text) / sizeof(text[0])) - start);
}

bool IsDigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}

// Formats one conversion that starts after its '%'; returns the character
// after it, or null when the conversion is unknown and nothing was written.
LPCWSTR Convert(Output& out, LPCWSTR p, va_list& args) {
    Spec spec;
    for (;; ++p) {
        if (*p == u'-') {
            spec.leftAlign = true;
        } else if (*p == u'0') {
            spec.zeroPad = true;
        } else {
            break;
        }
    }
    for (; IsDigit(*p); ++p) {
        if (spec.width < kMaxOutput) spec.width = spec.width * 10 + (*p - u'0');
    }
    if (*p == u'l') ++p;  // LONG and DWORD are 32 bits: the prefix changes nothing
    switch (*p) {
        case u'd':
        case u'i': {
            const LONG value = va_arg(args, int);
            const DWORD magnitude = value < 0 ? 0u - static_cast<DWORD>(value) : value;
            PutNumber(out, spec, value < 0 ? u'-' : 0, magnitude, 10, false);
            break;
        }
        case u'u':
            PutNumber(out, spec, 0, va_arg(args, unsigned int), 10, false);
            break;
        case u'x':
        case u'X':
            PutNumber(out, spec, 0, va_arg(args, unsigned int), 16, *p == u'X');
            break;
        case u'c': {
            const WCHAR c = static_cast<WCHAR>(va_arg(args, int));
            PutField(out, spec, 0, &c, 1);
            break;
        }
        case u's': {
            LPCWSTR text = va_arg(args, LPCWSTR);
            if (text == nullptr) text = u"(null)";
            PutField(out, spec, 0, text, lstrlenW(text));
            break;
        }
        default:
            return nullptr;
    }
    return p + 1;
}

}  // namespace

WINUSERAPI int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist) {
    if (lpOut == nullptr) return 0;
    Output out(lpOut);
    va_list args;
    va_copy(args, arglist);
    for (LPCWSTR p = lpFmt; p != nullptr && *p != 0;) {
        if (*p != u'%') {
            out.Put(*p++);
        } else if (p[1] == u'%') {
            out.Put(u'%');
            p += 2;
        } else if (LPCWSTR next = Convert(out, p + 1, args)) {
            p = next;
        } else {
            out.Put(*p++);  // the '%' of an unknown conversion; the rest follows as text
        }
    }
    va_end(args);
    return out.Finish();
}

WINUSERAPI int wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
    va_list args;
    va_start(args, lpFmt);
    const int written = wvsprintfW(lpOut, lpFmt, args);
    va_end(args);
    return written;
}

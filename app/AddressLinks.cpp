#include "app/AddressLinks.h"

#include <cstdio>
#include <cstring>

namespace {

// Where the recogniser stands. A word is the run of kWordChars a prefix must start on a
// boundary of; states between hold the characters seen so far as pending.
enum AddressState {
    kInWord = 0,
    kBoundary = 1,
    kSawH = 2,       // h
    kSawHt = 3,      // ht
    kSawHtt = 4,     // htt
    kSawHttp = 5,    // http
    kSawHttps = 6,   // https
    kSawColon = 7,   // http: or https:
    kSawSlash = 8,   // http:/
    kSawPrefix = 9,  // http:// : the next character starts the address
    kSawW = 10,      // w
    kSawWw = 11,     // ww
    kSawWww = 12,    // www
    kSawWwwDot = 13, // www. : a word character starts the address
};

constexpr const char kWordChars[] = "abcdefghijklmnopqrstuvwxyz-_0123456789";

bool IsWordChar(char lower) { return lower != '\0' && std::strchr(kWordChars, lower) != nullptr; }

bool EndsAddress(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; }

// The state a pending character leads to, or -1 when the attempt fails there.
int NextPrefixState(int state, char lower)
{
    switch (state) {
    case kBoundary: return lower == 'h' ? kSawH : lower == 'w' ? kSawW : -1;
    case kSawH: return lower == 't' ? kSawHt : -1;
    case kSawHt: return lower == 't' ? kSawHtt : -1;
    case kSawHtt: return lower == 'p' ? kSawHttp : -1;
    case kSawHttp: return lower == 's' ? kSawHttps : lower == ':' ? kSawColon : -1;
    case kSawHttps: return lower == ':' ? kSawColon : -1;
    case kSawColon: return lower == '/' ? kSawSlash : -1;
    case kSawSlash: return lower == '/' ? kSawPrefix : -1;
    case kSawW: return lower == 'w' ? kSawWw : -1;
    case kSawWw: return lower == 'w' ? kSawWww : -1;
    case kSawWww: return lower == '.' ? kSawWwwDot : -1;
    default: return -1;
    }
}

}  // namespace

CString LinkWebAddresses(const CString& text)
{
    const int length = text.GetLength();
    CString out;
    CString pending;
    int state = kBoundary;
    int i = 0;
    while (i < length) {
        const char ch = text[i];
        const char lower = Lower(ch);
        if (state == kInWord) {
            out += ch;
            if (!IsWordChar(lower))
                state = kBoundary;
            ++i;
            continue;
        }
        if (state == kSawPrefix || (state == kSawWwwDot && IsWordChar(lower))) {
            // The address: what is pending and everything up to the next blank; the character
            // that ends it is read again at a boundary.
            CString address = pending;
            while (i < length && !EndsAddress(text[i]))
                address += text[i++];
            out += "<a target=\"_blank\"href=\"";
            if (address.IsEmpty() || address[0] != 'h')
                out += "http://";
            out += address;
            out += "\">";
            out += address;
            out += "</a>";
            pending.Empty();
            state = kBoundary;
            continue;
        }
        if (state == kSawWwwDot) {
            out += pending;
            out += ch;
            pending.Empty();
            state = kBoundary;
            ++i;
            continue;
        }
        const int next = NextPrefixState(state, lower);
        if (next >= 0) {
            pending += ch;
            state = next;
        } else {
            out += pending;
            out += ch;
            pending.Empty();
            state = IsWordChar(lower) ? kInWord : kBoundary;
        }
        ++i;
    }
    out += pending;
    return out;
}

CString WrapInFontElement(const CString& face, int pointSize, const CString& text)
{
    CString size;
    size.Format("%d", pointSize - 7);
    return "<font face=\"" + face + "\" size=" + size + ">" + text + "</font>";
}

// Code-page conversion: 1252 by table, 932 through iconv, UTF-8 by hand.
#include <iconv.h>

#include <cstring>
#include <string>

#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"
#include "platform/platform.h"

namespace {
// CP_ACP and CP_OEMCP both resolve to this code page. QvPlatformSetCodePage lets it be only 1252
// or 932.
UINT g_acp = 1252;

// 0x80-0x9F of code page 1252; the five undefined bytes map to their C1 control codes.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code page 1252 goes byte by byte, UTF-8 uses the platform helper, and 932 goes through iconv.
// Any other code page returns false.
bool To16(UINT cp, const char* src, size_t n, std::u16string& out) {
  out.clear();
  if (cp == 1252) {
    for (size_t i = 0; i < n; ++i) {
      unsigned char b = (unsigned char)src[i];
      // Only bytes 0x80-0x9F need the table; every other byte keeps its value as the code unit. So
      // 0x41 gives U+0041, while 0x85 takes table entry 5.
      out += (b >= 0x80 && b < 0xA0) ? k1252High[b - 0x80] : (char16_t)b;
    }
    return true;
  }
  if (cp == CP_UTF8) {
    out = qvp::Utf8ToUtf16(std::string_view(src, n));
    return true;
  }
  if (cp != 932) return false;
  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  if (cd == (iconv_t)-1) return false;
  // The buffer allows 4 output bytes per input byte, which is room even if every byte became a
  // surrogate pair.
  std::string buf(n * 4 + 4, '\0');
  char* in = const_cast<char*>(src);
  size_t inLeft = n;
  char* o = buf.data();
  size_t oLeft = buf.size();
  while (inLeft) {
    // On a failed step, one input byte is skipped and a UTF-16LE '?' is written in its place, so
    // conversion always moves forward.
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == (size_t)-1) {
      if (oLeft < 2) break;
      // An unmappable byte becomes the default character, as the system does.
      *o++ = '?';
      *o++ = 0;
      oLeft -= 2;
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  size_t bytes = buf.size() - oLeft;
  // The output is whole UTF-16 units; a stray odd byte is dropped.
  out.resize(bytes / 2);
  std::memcpy(out.data(), buf.data(), bytes & ~(size_t)1);
  return true;
}

// This is the reverse of To16. The flag usedDefault records whether any character had to become
// '?'.
bool From16(UINT cp, const char16_t* src, size_t n, std::string& out, bool& usedDefault) {
  out.clear();
  usedDefault = false;
  if (cp == 1252) {
    for (size_t i = 0; i < n; ++i) {
      char16_t c = src[i];
      // Below 0x80 and from 0xA0 to 0xFF, the code unit is the byte itself. Only other values are
      // looked up in the table.
      if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
        out += (char)c;
        continue;
      }
      int found = -1;
      for (int k = 0; k < 32; ++k)
        if (k1252High[k] == c) found = k;
      if (found >= 0) {
        out += (char)(0x80 + found);
      } else {
        out += '?';
        usedDefault = true;
      }
    }
    return true;
  }
  if (cp == CP_UTF8) {
    out = qvp::Utf16ToUtf8(std::u16string_view(src, n));
    return true;
  }
  if (cp != 932) return false;
  iconv_t cd = iconv_open("CP932", "UTF-16LE");
  if (cd == (iconv_t)-1) return false;
  // At most 2 CP932 bytes come from each UTF-16 unit, plus slack.
  std::string buf(n * 2 + 4, '\0');
  char* in = (char*)const_cast<char16_t*>(src);
  size_t inLeft = n * 2;
  char* o = buf.data();
  size_t oLeft = buf.size();
  while (inLeft) {
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == (size_t)-1) {
      // One UTF-16 unit (2 bytes) is skipped per failure and written as '?'. The loop stops if no
      // output room remains or only a lone odd byte is left.
      if (oLeft < 1 || inLeft < 2) break;
      *o++ = '?';
      --oLeft;
      in += 2;
      inLeft -= 2;
      usedDefault = true;
    }
  }
  iconv_close(cd);
  out.assign(buf.data(), buf.size() - oLeft);
  return true;
}

// Any other value is taken as a code page number and checked later by To16 or From16.
UINT Resolve(UINT cp) { return (cp == CP_ACP || cp == CP_OEMCP) ? g_acp : cp; }
}  // namespace

extern "C" {

// Only the two code pages with their own conversions can become the default.
BOOL QvPlatformSetCodePage(UINT codepage) {
  if (codepage != 1252 && codepage != 932) return FALSE;
  g_acp = codepage;
  return TRUE;
}

UINT GetACP(void) { return g_acp; }

// The flags are ignored. With srcLen -1 the terminator is converted and counted, so "abc" gives 4.
// A dstLen of 0 asks for the size. A buffer that is too small fails with nothing written.
INT MultiByteToWideChar(UINT codepage, DWORD, LPCSTR src, INT srcLen, LPWSTR dst, INT dstLen) {
  if (!src || srcLen == 0 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = srcLen < 0 ? std::strlen(src) + 1 : (size_t)srcLen;
  std::u16string w;
  if (!To16(Resolve(codepage), src, n, w)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dstLen == 0) return (INT)w.size();
  if (w.size() > (size_t)dstLen) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, w.data(), w.size() * 2);
  return (INT)w.size();
}

// The flags and the default-character argument are ignored; unmappable characters always become
// '?'. With srcLen -1 the terminator is included in the count.
INT WideCharToMultiByte(UINT codepage, DWORD, LPCWSTR src, INT srcLen, LPSTR dst, INT dstLen, LPCSTR,
                        PBOOL usedDefault) {
  if (!src || srcLen == 0 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = 0;
  if (srcLen < 0) {
    while (src[n]) ++n;
    ++n;
  } else {
    n = (size_t)srcLen;
  }
  std::string s;
  bool def = false;
  if (!From16(Resolve(codepage), src, n, s, def)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The used-default flag is reported even on a size-only call, so a caller learns of any loss
  // before it converts.
  if (usedDefault) *usedDefault = def ? TRUE : FALSE;
  if (dstLen == 0) return (INT)s.size();
  if (s.size() > (size_t)dstLen) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, s.data(), s.size());
  return (INT)s.size();
}

}  // extern "C"

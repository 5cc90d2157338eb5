// Source bitmaps from image pixels and from PBM (P1, P4) and PGM (P2, P5) files. Every read
// of the file is bounded by its size; a damaged file is refused with a message.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/engine/internal.h"
#include "platform/engine/raster.h"

namespace qve {

namespace {

// Images larger than this many pixels on a side, or bytes of pixels in all, are refused, and
// files larger than kMaxFile (16-bit samples at the pixel bound and a header). The file and the
// image's pixels are held together: at the bounds about 200 MB.
constexpr uint64_t kMaxSide = 1u << 20;
constexpr uint64_t kMaxBytes = 64u << 20;
constexpr uint64_t kMaxFile = 2 * kMaxBytes + 65536;
const char kTooLarge[] = "the image is larger than the bound of 64 MiB of pixels";
const char kTooLong[] = "the image is larger than the bound of 1048576 pixels on a side";
static_assert(kMaxSide == 1048576 && kMaxBytes == 64u << 20 && kMaxFile == (128u << 20) + 65536,
              "the messages name the bounds");

HBITMAP _Fail(const std::string& why) {
  SetLastError(ERROR_INVALID_DATA);
  qvp::SetMessage(why);
  return nullptr;
}

// A reader of the file's header and text samples.
struct Scanner {
  const BYTE* p;
  size_t n, at = 0;
  bool Space(BYTE c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  // Blanks and comments ('#' to the end of the line).
  void Skip() {
    while (at < n) {
      if (p[at] == '#') {
        while (at < n && p[at] != '\n' && p[at] != '\r') ++at;
      } else if (Space(p[at])) {
        ++at;
      } else {
        break;
      }
    }
  }
  // A decimal number up to limit; false at the end, on another character or above limit (then
  // with *over set).
  bool Number(uint64_t limit, uint64_t& v, bool* over = nullptr) {
    Skip();
    if (at >= n || p[at] < '0' || p[at] > '9') return false;
    v = 0;
    while (at < n && p[at] >= '0' && p[at] <= '9') {
      v = v * 10 + (uint64_t)(p[at++] - '0');
      if (v > limit) {
        if (over) *over = true;
        return false;
      }
    }
    return true;
  }
  // One PBM text sample: a single 0 or 1, blanks optional between samples.
  bool Bit(unsigned& b) {
    Skip();
    if (at >= n || (p[at] != '0' && p[at] != '1')) return false;
    b = p[at++] - '0';
    return true;
  }
};

// What the header says: the kind, the size and the maximum sample, and where it ends.
struct Header {
  bool gray = false, text = false;
  uint64_t w = 0, h = 0, maxval = 1, rowBytes = 0;
  size_t at = 0;
};

// 1 with the header of the file read, 2 for a side over kMaxSide (more digits after it would
// only make it larger), else 0; the message set when asked. The size is not checked against
// kMaxBytes.
int ReadHeader(const BYTE* data, size_t size, Header& hd, bool say = true) {
  if (!data || size < 2 || data[0] != 'P' || (data[1] != '1' && data[1] != '2' && data[1] != '4' && data[1] != '5')) {
    if (say) _Fail("not a PBM or PGM file");
    return 0;
  }
  hd.gray = data[1] == '2' || data[1] == '5';
  hd.text = data[1] == '1' || data[1] == '2';
  Scanner sc{data, size, 2};
  bool over = false;
  if (!sc.Number(kMaxSide, hd.w, &over) || !sc.Number(kMaxSide, hd.h, &over) || hd.w == 0 || hd.h == 0) {
    if (say) _Fail(over ? kTooLong : "the image size is missing or zero");
    return over ? 2 : 0;
  }
  if (hd.gray && (!sc.Number(65535, hd.maxval) || hd.maxval == 0)) {
    if (say) _Fail("the maximum gray value is missing or out of range");
    return 0;
  }
  hd.rowBytes = hd.gray ? hd.w : (hd.w + 7) / 8;
  hd.at = sc.at;
  return 1;
}

}  // namespace

}  // namespace qve

using namespace qve;

extern "C" {

// A top-down image of zero pixels with its palette (white and black, or 256 grays), and its
// surface; NULL when there is no memory.
static HBITMAP _NewImage(LONG width, LONG height, ULONG bitsPerPixel, SURFOBJ*& so) {
  ULONG format = bitsPerPixel == 1 ? BMF_1BPP : BMF_8BPP;
  HBITMAP hbm = EngCreateBitmap(SIZEL{width, height}, 0, format, BMF_TOPDOWN, nullptr);
  if (!hbm) return nullptr;
  auto s = FindSurface((HSURF)hbm);
  PalDesc pal;
  pal.mode = PAL_INDEXED;
  pal.format = format;
  if (bitsPerPixel == 1) {
    pal.colors = {0xFFFFFF, 0x000000};
  } else {
    for (ULONG g = 0; g < 256; ++g) pal.colors.push_back(g * 0x010101u);
  }
  if (!s || !AttachPalette(&s->so, pal)) {
    EngDeleteSurface((HSURF)hbm);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  so = &s->so;
  return hbm;
}

HBITMAP QvEngCreateImage(LONG width, LONG height, ULONG bitsPerPixel, const BYTE* pixels, LONG stride) {
  const uint64_t rowBytes = ((uint64_t)(width > 0 ? width : 0) * bitsPerPixel + 7) / 8;
  if (width <= 0 || height <= 0 || (bitsPerPixel != 1 && bitsPerPixel != 8) || !pixels || stride < 0 ||
      (uint64_t)stride < rowBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SURFOBJ* so = nullptr;
  HBITMAP hbm = _NewImage(width, height, bitsPerPixel, so);
  if (!hbm) return nullptr;
  for (LONG y = 0; y < height; ++y) std::memcpy(Row(*so, y), pixels + (size_t)y * (size_t)stride, (size_t)rowBytes);
  return hbm;
}

// The samples after the header into the image's rows: NULL, else why they cannot be read.
static const char* _Decode(const BYTE* data, SIZE_T size, const Header& hd, SURFOBJ& so) {
  const bool gray = hd.gray;
  const uint64_t w = hd.w, h = hd.h, maxval = hd.maxval, rowBytes = hd.rowBytes;
  auto scale = [&](uint64_t v) { return (BYTE)((v * 255 + maxval / 2) / maxval); };
  if (hd.text) {
    Scanner sc{data, size, hd.at};
    for (uint64_t y = 0; y < h; ++y) {
      BYTE* row = Row(so, (LONG)y);
      for (uint64_t x = 0; x < w; ++x) {
        if (gray) {
          uint64_t v;
          if (!sc.Number(65535, v) || v > maxval) return "a gray sample is missing or above the maximum";
          row[x] = scale(v);
        } else {
          unsigned b;
          if (!sc.Bit(b)) return "a bit sample is missing or not 0 or 1";
          if (b) row[x >> 3] |= (BYTE)(0x80 >> (x & 7));
        }
      }
    }
    return nullptr;
  }
  const uint64_t sampleBytes = gray && maxval > 255 ? 2 : 1;
  const uint64_t fileRow = gray ? w * sampleBytes : rowBytes;
  const BYTE* in = data + hd.at + 1;
  for (uint64_t y = 0; y < h; ++y) {
    BYTE* row = Row(so, (LONG)y);
    const BYTE* src = in + y * fileRow;
    if (!gray) {
      std::memcpy(row, src, (size_t)rowBytes);
      if (w & 7) row[rowBytes - 1] &= (BYTE)(0xFF << (8 - (w & 7)));  // no stray bits after the last pixel
    } else {
      for (uint64_t x = 0; x < w; ++x) {
        uint64_t v = sampleBytes == 2 ? (uint64_t)src[2 * x] << 8 | src[2 * x + 1] : src[x];
        if (v > maxval) return "a gray sample is above the maximum";
        row[x] = scale(v);
      }
    }
  }
  return nullptr;
}

static HBITMAP _ReadPnm(const BYTE* data, SIZE_T size) {
  Header hd;
  if (ReadHeader(data, size, hd) != 1) return nullptr;
  if (hd.rowBytes * hd.h > kMaxBytes) return _Fail(kTooLarge);
  if (!hd.text) {
    // Exactly one blank separates the header from the binary samples.
    if (hd.at >= size || !Scanner{data, size}.Space(data[hd.at])) return _Fail("no blank after the header");
    const uint64_t fileRow = hd.gray ? hd.w * (hd.maxval > 255 ? 2 : 1) : hd.rowBytes;
    if ((size - hd.at - 1) / fileRow < hd.h) return _Fail("the file ends before its last row");
  }
  // The samples go straight into the image: the file and one copy of the pixels at a time.
  SURFOBJ* so = nullptr;
  HBITMAP hbm = _NewImage((LONG)hd.w, (LONG)hd.h, hd.gray ? 8 : 1, so);
  if (!hbm) {
    qvp::SetMessage("no memory for the image");
    return nullptr;
  }
  if (const char* why = _Decode(data, size, hd, *so)) {
    EngDeleteSurface((HSURF)hbm);
    return _Fail(why);
  }
  return hbm;
}

static HBITMAP _LoadPnm(const char* path) {
  if (!path) return _Fail("no file name");
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return _Fail(std::string("cannot open ") + path);
  // The size first, then the header, so that a file over a bound is refused unread.
  long end = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
  if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return _Fail(std::string("cannot read ") + path);
  }
  if ((uint64_t)end > kMaxFile) {
    std::fclose(f);
    return _Fail(std::string("the file is larger than the bound of 128 MiB and 64 KiB: ") + path);
  }
  std::vector<BYTE> data;
  data.reserve((size_t)end);
  BYTE chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, std::min(sizeof chunk, (size_t)end - data.size()), f)) > 0) {
    data.insert(data.end(), chunk, chunk + got);
    // A header in the first chunk, read whole (a blank or a sample after it), is checked
    // before the rows; so is a side over its bound.
    Header hd;
    const int header = data.size() == got ? ReadHeader(data.data(), got, hd, false) : 0;
    if (header == 2 || (header == 1 && hd.at < got && hd.rowBytes * hd.h > kMaxBytes)) {
      std::fclose(f);
      return _Fail(header == 2 ? kTooLong : kTooLarge);
    }
  }
  bool bad = std::ferror(f) != 0 || data.size() != (size_t)end;
  std::fclose(f);
  if (bad) return _Fail(std::string("cannot read ") + path);
  return QvEngReadPnm(data.data(), data.size());
}

HBITMAP QvEngLoadPnm(const char* path) {
  return qve::Shield([&]() -> HBITMAP {
    try {
      return _LoadPnm(path);
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }, (HBITMAP)nullptr);
}

HBITMAP QvEngReadPnm(const BYTE* data, SIZE_T size) {
  try {
    return _ReadPnm(data, size);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

}  // extern "C"

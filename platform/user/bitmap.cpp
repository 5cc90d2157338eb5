// Bitmaps: device bitmaps, DIBs read and written with bounds checks, bitmaps and icons from a
// module's resources or from files, and image lists. An icon resource is an RT_GROUP_ICON
// entry whose data is a packed DIB of the picture.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/user/gdiint.h"

namespace qvu {

namespace {

// Pixels are kept as 0x00RRGGBB, red in the high byte, which is the reverse of COLORREF's
// 0x00BBGGRR; each COLORREF crossing in this file swaps the outer bytes.
uint32_t Rgb(BYTE r, BYTE g, BYTE b) { return ((uint32_t)r << 16) | ((uint32_t)g << 8) | b; }

// The 16-entry colour table that GetDIBits writes as the palette of 4-bit output and that Nearest
// searches for each pixel.
const uint32_t kVga[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The 256-colour table GetDIBits gives: a 6x6x6 cube, then 40 grays.
const std::vector<uint32_t>& Table256() {
  // Built once on first use. 6*6*6 = 216 cube entries plus 40 grays gives exactly 256, so any
  // 8-bit index is valid.
  static std::vector<uint32_t> t = [] {
    std::vector<uint32_t> v;
    // Each channel steps by 51, so level 5 reaches 5*51 = 255.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) v.push_back(Rgb((BYTE)(r * 51), (BYTE)(g * 51), (BYTE)(b * 51)));
    // The grays run from 0 to 255 inclusive: i = 39 gives 39*255/39 = 255.
    for (int i = 0; i < 40; ++i) v.push_back(Rgb((BYTE)(i * 255 / 39), (BYTE)(i * 255 / 39), (BYTE)(i * 255 / 39)));
    return v;
  }();
  return t;
}

// Returns the index of the entry with the smallest squared RGB distance to p. Because the
// comparison is strict, a tie keeps the lowest index.
int Nearest(const uint32_t* table, int n, uint32_t p) {
  int best = 0;
  // -1 marks that no distance has been taken yet, so the first entry always becomes the best.
  long bestD = -1;
  for (int i = 0; i < n; ++i) {
    long dr = (long)((p >> 16) & 0xFF) - (long)((table[i] >> 16) & 0xFF);
    long dg = (long)((p >> 8) & 0xFF) - (long)((table[i] >> 8) & 0xFF);
    long db = (long)(p & 0xFF) - (long)(table[i] & 0xFF);
    long d = dr * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

// Position of the lowest set bit. A zero mask gives 0 rather than looping forever.
int MaskShift(uint32_t m) {
  if (!m) return 0;
  int s = 0;
  while (!(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}
// Length of the run of set bits starting at the mask's lowest set bit. For 0x03E0 the shift is 5
// and the width is 5.
int MaskBits(uint32_t m) {
  m >>= MaskShift(m);
  int n = 0;
  while (m & 1) {
    m >>= 1;
    ++n;
  }
  return n;
}
// Widens a masked field to 8 bits. Wider fields keep their top 8 bits; narrower ones are scaled to
// 0..255. A 5-bit value of 31 gives 31*255/31 = 255, and 16 gives 131.
BYTE Channel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int bits = MaskBits(mask);
  uint32_t c = (v & mask) >> MaskShift(mask);
  return bits >= 8 ? (BYTE)(c >> (bits - 8)) : (BYTE)(c * 255 / ((1u << bits) - 1));
}

// Takes ownership of px, which must hold w*h pixels top row first. Mono bitmaps are normalised so
// any nonzero pixel becomes white.
HBITMAP BitmapFromPixels(int w, int h, std::vector<uint32_t>&& px, bool mono, int resId) {
  HBITMAP hb = NewBitmap(w, h, mono);
  auto b = GdiAs<BitmapObj>(hb);
  b->px = std::move(px);
  if (mono)
    for (auto& p : b->px) p = p ? 0xFFFFFF : 0;
  b->resId = resId;
  // The label is set only for resource bitmaps; file bitmaps pass 0 and get none.
  if (resId) b->label = "bitmap " + std::to_string(resId);
  return hb;
}

// id is the integer resource id, or 0 for a string name. False when the resource is not found or
// its data cannot be locked.
bool ResourceData(HINSTANCE inst, LPCWSTR name, WORD type, const void*& data, DWORD& size, int& id) {
  HRSRC r = FindResourceW((HMODULE)inst, name, MAKEINTRESOURCEW(type));
  if (!r) return false;
  data = LockResource(LoadResource((HMODULE)inst, r));
  size = SizeofResource((HMODULE)inst, r);
  id = IS_INTRESOURCE(name) ? (int)(ULONG_PTR)name : 0;
  return data != nullptr;
}

// Nearest-neighbour resize. A size of zero or less keeps the source's value for that dimension.
// When a new bitmap is made, src is deleted, so callers must use only the returned handle.
HBITMAP Scaled(HBITMAP src, int cx, int cy) {
  auto b = GdiAs<BitmapObj>(src);
  if (!b || (cx <= 0 && cy <= 0) || (cx == b->w && cy == b->h)) return src;
  if (cx <= 0) cx = b->w;
  if (cy <= 0) cy = b->h;
  std::vector<uint32_t> px((size_t)cx * (size_t)cy);
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x)
      px[(size_t)y * (size_t)cx + (size_t)x] = b->px[(size_t)(y * b->h / cy) * (size_t)b->w + (size_t)(x * b->w / cx)];
  HBITMAP out = BitmapFromPixels(cx, cy, std::move(px), b->mono, b->resId);
  DeleteObject((HGDIOBJ)src);
  return out;
}

HBITMAP LoadBitmapFile(const std::u16string& path) {
  // An empty mapped host path means the Windows path has no host counterpart.
  std::string host = qvp::MapPath(U8(path));
  if (host.empty()) return nullptr;
  std::ifstream f(host, std::ios::binary);
  if (!f) return nullptr;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() < sizeof(BITMAPFILEHEADER) || bytes[0] != 'B' || bytes[1] != 'M') return nullptr;
  int w, h;
  bool mono;
  std::vector<uint32_t> px;
  BITMAPFILEHEADER fh;
  std::memcpy(&fh, bytes.data(), sizeof fh);
  // The header and colour table are given everything after the file header. DecodeDib checks sizes
  // against that length.
  size_t infoSize = bytes.size() - sizeof fh;
  // The pixel offset must lie within the file and not inside the file header.
  if (fh.bfOffBits < sizeof fh || fh.bfOffBits > bytes.size()) return nullptr;
  if (!DecodeDib((const BITMAPINFO*)(bytes.data() + sizeof fh), infoSize, bytes.data() + fh.bfOffBits,
                 bytes.size() - fh.bfOffBits, DIB_RGB_COLORS, w, h, px, mono))
    return nullptr;
  return BitmapFromPixels(w, h, std::move(px), mono, 0);
}

// An image list holds images of exactly cx by cy pixels. id numbers the list in recorded drawing
// lines.
struct ImageListObj : qvp::Object {
  int cx = 0, cy = 0;
  UINT flags = 0;
  COLORREF bk = CLR_NONE;
  struct Image {
    std::vector<uint32_t> px;
    // Filled only for lists made with ILC_MASK; otherwise every entry stays 0.
    std::vector<uint8_t> transparent;  // 1 where the mask lets the background through
    int resId = 0;
  };
  std::vector<Image> images;
  int id = 0;
};

std::shared_ptr<ImageListObj> ListOf(HIMAGELIST h) { return qvp::Find<ImageListObj>(qvp::Kind::Any, (HANDLE)h); }

}  // namespace

// Decodes a DIB into top-down 0x00RRGGBB pixels. Every read is checked against infoSize for the
// header and colour table and against bitsSize for the pixel rows. Returns false on any malformed
// or unsupported input, and leaves w, h, px and mono untouched until the checks pass.
bool DecodeDib(const BITMAPINFO* info, size_t infoSize, const void* bits, size_t bitsSize, UINT usage, int& w,
               int& h, std::vector<uint32_t>& px, bool& mono) {
  if (!info || infoSize < 12 || !bits) return false;
  const BYTE* hp = (const BYTE*)info;
  DWORD hsize;
  std::memcpy(&hsize, hp, 4);
  LONG width, height;
  WORD bpp;
  DWORD compression = BI_RGB, used = 0;
  // A 12-byte header is the core format, with 16-bit fields, no compression and 3-byte colour
  // entries.
  bool core = hsize == 12;
  if (core) {
    BITMAPCOREHEADER c;
    std::memcpy(&c, hp, sizeof c);
    width = c.bcWidth;
    height = c.bcHeight;
    bpp = c.bcBitCount;
  } else {
    // Only the 40-, 108- and 124-byte info headers are accepted. Their first 40 bytes share one
    // layout, so only those are read.
    if ((hsize != 40 && hsize != 108 && hsize != 124) || infoSize < hsize) return false;
    BITMAPINFOHEADER bi;
    std::memcpy(&bi, hp, sizeof bi);
    width = bi.biWidth;
    height = bi.biHeight;
    bpp = bi.biBitCount;
    compression = bi.biCompression;
    used = bi.biClrUsed;
  }
  // A negative height means top-down rows. Width and height are capped at 0x8000 so that size
  // products cannot overflow.
  if (width <= 0 || height == 0 || width > 0x8000 || std::abs(height) > 0x8000) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  // BI_BITFIELDS is accepted only for 16- and 32-bit pixels; every other compression is rejected.
  if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return false;
  // Colour-table length: biClrUsed when it is nonzero and below 2^bpp, else 2^bpp. Formats above 8
  // bits have no table.
  size_t colors = bpp <= 8 ? (used && used < (1u << bpp) ? used : (1u << bpp)) : 0;
  // Entry size: 3-byte triples for core headers, 2-byte palette indices for DIB_PAL_COLORS, else
  // 4-byte quads.
  size_t entry = core ? 3 : (usage == DIB_PAL_COLORS ? 2 : 4);
  size_t tablePos = hsize;
  // Default masks when no bitfields are given: 5-5-5 for 16-bit, 8-8-8 for 32-bit.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bpp == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  if (compression == BI_BITFIELDS) {
    size_t mpos = hsize == 40 ? 40 : 40;
    if (infoSize < mpos + 12) return false;
    std::memcpy(masks, hp + mpos, 12);
    // With a 40-byte header the three masks follow the header, so the colour table starts 12 bytes
    // later. Larger headers hold the masks inside themselves.
    if (hsize == 40) tablePos += 12;
  }
  if (infoSize < tablePos + colors * entry) return false;
  std::vector<uint32_t> table(colors);
  for (size_t i = 0; i < colors; ++i) {
    const BYTE* e = hp + tablePos + i * entry;
    if (entry == 2) {
      WORD idx;
      std::memcpy(&idx, e, 2);
      // Palette indices are resolved through the fixed 256-colour table, not through any selected
      // palette.
      table[i] = Table256()[idx % 256];
    } else {
      // Entries are stored blue, green, red.
      table[i] = Rgb(e[2], e[1], e[0]);
    }
  }
  // Rows are padded to whole 32-bit words. A width of 10 at 1 bit needs 4 bytes, and a width of 3
  // at 24 bits needs 12.
  size_t stride = (((size_t)bpp * (size_t)width + 31) / 32) * 4;
  size_t rows = (size_t)std::abs(height);
  if (bitsSize < stride * rows) return false;
  w = (int)width;
  h = (int)rows;
  px.assign((size_t)w * rows, 0);
  const BYTE* src = (const BYTE*)bits;
  for (size_t r = 0; r < rows; ++r) {
    // A bottom-up DIB stores its last row first, so output row r reads source row rows-1-r.
    const BYTE* row = src + (height > 0 ? rows - 1 - r : r) * stride;
    uint32_t* out = &px[r * (size_t)w];
    for (int x = 0; x < w; ++x) {
      uint32_t v = 0;
      switch (bpp) {
        // A 1-bit DIB with fewer than two table entries decodes as black. The most significant bit
        // is the leftmost pixel.
        case 1: v = table.size() > 1 ? table[(row[x >> 3] >> (7 - (x & 7))) & 1] : 0; break;
        case 4: {
          // The high nibble holds the even pixel. An index outside a short table gives black, as
          // in the 8-bit case.
          size_t i = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
          v = i < table.size() ? table[i] : 0;
          break;
        }
        case 8: v = row[x] < table.size() ? table[row[x]] : 0; break;
        case 16: {
          uint32_t p = (uint32_t)row[2 * x] | ((uint32_t)row[2 * x + 1] << 8);
          v = Rgb(Channel(p, masks[0]), Channel(p, masks[1]), Channel(p, masks[2]));
          break;
        }
        case 24: v = Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
        case 32: {
          uint32_t p;
          std::memcpy(&p, row + 4 * x, 4);
          v = Rgb(Channel(p, masks[0]), Channel(p, masks[1]), Channel(p, masks[2]));
          break;
        }
      }
      out[x] = v;
    }
  }
  // Marked mono only for a 1-bit DIB whose two entries are exactly black and white, in either
  // order.
  mono = bpp == 1 && table.size() == 2 && ((table[0] == 0 && table[1] == 0xFFFFFF) || (table[0] == 0xFFFFFF && table[1] == 0));
  return true;
}

// Splits a packed DIB, a header and table followed directly by the pixels, at the end of its
// colour table. The full remaining size is then handed to DecodeDib as the pixel length.
bool DecodePackedDib(const void* data, size_t size, int& w, int& h, std::vector<uint32_t>& px, bool& mono) {
  if (!data || size < 12) return false;
  const BYTE* p = (const BYTE*)data;
  DWORD hsize;
  std::memcpy(&hsize, p, 4);
  size_t table = 0;
  if (hsize == 12) {
    BITMAPCOREHEADER c;
    std::memcpy(&c, p, sizeof c);
    // Core headers always carry 2^bpp three-byte entries. They have no used-colours field.
    table = c.bcBitCount <= 8 ? 3u * (1u << c.bcBitCount) : 0;
  } else if (hsize == 40 || hsize == 108 || hsize == 124) {
    if (size < hsize) return false;
    BITMAPINFOHEADER bi;
    std::memcpy(&bi, p, sizeof bi);
    if (bi.biBitCount <= 8) table = 4u * (bi.biClrUsed && bi.biClrUsed < (1u << bi.biBitCount) ? bi.biClrUsed : (1u << bi.biBitCount));
    // Reserves the three bitfield masks that follow a 40-byte header, matching where DecodeDib
    // looks for them.
    if (bi.biCompression == BI_BITFIELDS && hsize == 40) table += 12;
  } else {
    return false;
  }
  if (size < hsize + table) return false;
  return DecodeDib((const BITMAPINFO*)data, hsize + table, p + hsize + table, size - hsize - table, DIB_RGB_COLORS,
                   w, h, px, mono);
}

}  // namespace qvu

using namespace qvu;

extern "C" {

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
  // Zero sizes are allowed here, unlike in CreateCompatibleBitmap.
  if (width < 0 || height < 0 || planes != 1) return nullptr;
  bool mono = bitCount == 1;
  if (!mono && bitCount != 32 && bitCount != 24 && bitCount != 8 && bitCount != 16 && bitCount != 4) return nullptr;
  HBITMAP hb = NewBitmap(width, height, mono);
  auto b = GdiAs<BitmapObj>(hb);
  if (bits) {
    const BYTE* p = (const BYTE*)bits;
    if (mono) {
      // Mono source rows are padded to 16-bit words: a width of 10 needs 2 bytes and 17 needs 4.
      // Bit 7 is the leftmost pixel.
      size_t stride = (((size_t)width + 15) / 16) * 2;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          b->px[(size_t)y * (size_t)width + (size_t)x] = (p[y * stride + (size_t)(x >> 3)] >> (7 - (x & 7))) & 1 ? 0xFFFFFF : 0;
    } else if (bitCount == 32) {
      for (size_t i = 0; i < b->px.size(); ++i) {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        // The top byte of each 32-bit source pixel is dropped.
        b->px[i] = v & 0xFFFFFF;
      }
    }
  }
  return hb;
}

// A zero or negative size gives a 1x1 mono bitmap. The result is mono only when dc is a memory DC
// holding a mono bitmap; colour results start black.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (width <= 0 || height <= 0) return NewBitmap(1, 1, true);
  bool mono = false;
  if (auto d = DcGet(dc); d && d->memory)
    if (auto b = GdiAs<BitmapObj>(d->st.bitmap)) mono = b->mono;
  HBITMAP hb = NewBitmap(width, height, mono);
  if (auto b = GdiAs<BitmapObj>(hb); b && !mono) std::fill(b->px.begin(), b->px.end(), 0);
  return hb;
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  if (!header) return nullptr;
  LONG w = header->biWidth, h = std::abs(header->biHeight);
  // A core header keeps its width and height in different fields, so they replace the values read
  // as an info header.
  if (header->biSize == 12) {
    const BITMAPCOREHEADER* c = (const BITMAPCOREHEADER*)header;
    w = c->bcWidth;
    h = c->bcHeight;
  }
  HBITMAP hb = CreateCompatibleBitmap(dc, w, h);
  // Pixels are copied only with CBM_INIT and both bits and info present; otherwise the bitmap
  // keeps its initial black.
  if ((init & CBM_INIT) && bits && info) SetDIBits(dc, hb, 0, (UINT)h, bits, info, usage);
  return hb;
}

// Returns the number of scan lines written. startScan counts from the DIB's bottom row for
// bottom-up DIBs, and from the top for top-down ones.
int SetDIBits(HDC, HBITMAP bitmap, UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  auto b = GdiAs<BitmapObj>(bitmap);
  if (!b || !info || !bits) return 0;
  int w, h;
  bool mono;
  std::vector<uint32_t> px;
  if (!DecodeDib(info, 0x10000, bits, SIZE_MAX, usage, w, h, px, mono)) return 0;
  // Scan lines count from the bottom of the DIB.
  bool bottomUp = info->bmiHeader.biSize == 12 || info->bmiHeader.biHeight > 0;
  UINT done = 0;
  for (UINT k = 0; k < lines && (int)(startScan + k) < h; ++k) {
    int srow = bottomUp ? h - 1 - (int)(startScan + k) : (int)(startScan + k);
    int drow = srow;
    // Rows outside the target bitmap are skipped and not counted in the result.
    if (drow < 0 || drow >= b->h) continue;
    for (int x = 0; x < std::min(w, b->w); ++x) {
      uint32_t v = px[(size_t)srow * (size_t)w + (size_t)x];
      // Mono targets threshold on luma with weights 30/59/11, which sum to 100. 12800 is 100*128,
      // so a pixel of 0x808080 or brighter becomes white.
      b->px[(size_t)drow * (size_t)b->w + (size_t)x] = b->mono ? (((v >> 16) & 0xFF) * 30 + ((v >> 8) & 0xFF) * 59 + (v & 0xFF) * 11 >= 12800 ? 0xFFFFFF : 0) : v;
    }
    ++done;
  }
  return (int)done;
}

// The caller's header must be at least 40 bytes. For 1-, 4- and 8-bit output, bmiColors must have
// room for 2, 16 or 256 entries, because the whole table is always written.
int GetDIBits(HDC, HBITMAP bitmap, UINT startScan, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT) {
  auto b = GdiAs<BitmapObj>(bitmap);
  if (!b || !info) return 0;
  BITMAPINFOHEADER& bi = info->bmiHeader;
  if (bi.biSize < 40) return 0;
  // A bit count of 0 asks only for the format: the header is filled with the bitmap's size, 1 bit
  // for mono or 32 otherwise, and nothing else is written.
  if (bi.biBitCount == 0) {
    bi.biWidth = b->w;
    bi.biHeight = b->h;
    bi.biPlanes = 1;
    bi.biBitCount = (WORD)(b->mono ? 1 : 32);
    bi.biCompression = BI_RGB;
    bi.biSizeImage = (DWORD)((((size_t)bi.biBitCount * (size_t)b->w + 31) / 32) * 4 * (size_t)b->h);
    bi.biClrUsed = 0;
    return 1;
  }
  WORD bpp = bi.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return 0;
  bi.biWidth = b->w;
  bool topDown = bi.biHeight < 0;
  // The caller's sign of biHeight picks the row order of the output; the magnitude comes from the
  // bitmap.
  bi.biHeight = topDown ? -b->h : b->h;
  bi.biPlanes = 1;
  bi.biCompression = BI_RGB;
  size_t stride = (((size_t)bpp * (size_t)b->w + 31) / 32) * 4;
  bi.biSizeImage = (DWORD)(stride * (size_t)b->h);
  std::vector<uint32_t> table;
  if (bpp == 1) table = {0x000000, 0xFFFFFF};
  else if (bpp == 4) table.assign(kVga, kVga + 16);
  else if (bpp == 8) table = Table256();
  bi.biClrUsed = 0;
  for (size_t i = 0; i < table.size(); ++i)
    info->bmiColors[i] = RGBQUAD{(BYTE)(table[i] & 0xFF), (BYTE)((table[i] >> 8) & 0xFF), (BYTE)((table[i] >> 16) & 0xFF), 0};
  // Without a bits buffer, only the header and colour table are filled, and the line count that
  // would be written is returned.
  if (!bits) return (int)std::min<UINT>(lines, (UINT)b->h);
  BYTE* out = (BYTE*)bits;
  UINT done = 0;
  for (UINT k = 0; k < lines && (int)(startScan + k) < b->h; ++k) {
    int scan = (int)(startScan + k);
    // Output row k holds scan startScan+k. For bottom-up output, scan 0 is the bitmap's bottom
    // row.
    int row = topDown ? scan : b->h - 1 - scan;
    BYTE* dst = out + (size_t)k * stride;
    std::memset(dst, 0, stride);
    for (int x = 0; x < b->w; ++x) {
      uint32_t v = b->px[(size_t)row * (size_t)b->w + (size_t)x];
      switch (bpp) {
        case 1: {
          unsigned luma = ((v >> 16) & 0xFF) * 30 + ((v >> 8) & 0xFF) * 59 + (v & 0xFF) * 11;
          if (luma >= 12800) dst[x >> 3] |= (BYTE)(0x80 >> (x & 7));
          break;
        }
        // Each pixel takes the nearest table colour, with the high nibble for even x. 16-bit
        // output was rejected above.
        case 4: dst[x >> 1] |= (BYTE)(Nearest(table.data(), 16, v) << ((x & 1) ? 0 : 4)); break;
        case 8: dst[x] = (BYTE)Nearest(table.data(), 256, v); break;
        case 24:
          dst[3 * x] = (BYTE)(v & 0xFF);
          dst[3 * x + 1] = (BYTE)((v >> 8) & 0xFF);
          dst[3 * x + 2] = (BYTE)((v >> 16) & 0xFF);
          break;
        // Copies the pixel's four bytes as held in memory, which leaves the top byte 0.
        case 32: std::memcpy(dst + 4 * x, &v, 4); break;
      }
    }
    ++done;
  }
  return (int)done;
}

int StretchDIBits(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  auto d = DcGet(dc);
  if (!d || !info || !bits) return 0;
  int bw, bh;
  bool mono;
  std::vector<uint32_t> px;
  if (!DecodeDib(info, 0x10000, bits, SIZE_MAX, usage, bw, bh, px, mono)) return 0;
  char buf[96];
  std::snprintf(buf, sizeof buf, "dib %d,%d,%d,%d from %dx%d %d,%d,%d,%d rop=%06X", x, y, x + w, y + h, bw, bh, sx, sy,
                sx + sw, sy + sh, (unsigned)rop);
  // A drawing line is recorded before the blit, even when the blit draws nothing.
  Record(*d, buf);
  // Source coordinates count from the DIB's bottom-left corner for bottom-up DIBs.
  bool bottomUp = info->bmiHeader.biSize == 12 || info->bmiHeader.biHeight > 0;
  // For a bottom-up DIB, a source rectangle measured from the bottom is turned into a top-down
  // row. With bh = 100, sy = 10 and sh = 20, top = 100 - 30 = 70.
  int top = bottomUp ? bh - (sy + sh) : sy;
  Pixels p{px.data(), bw, bh, false, 0xFFFFFF};
  Blit(*d, x, y, w, h, &p, sx, top, sw, sh, rop);
  // Returns the source height on every successful decode, regardless of clipping.
  return sh;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT, UINT lines, const void* bits,
                      const BITMAPINFO* info, UINT usage) {
  // An unstretched SRCCOPY draw. It returns lines when the DIB decodes and 0 otherwise.
  return StretchDIBits(dc, x, y, (int)w, (int)h, sx, sy, (int)w, (int)h, bits, info, usage, SRCCOPY) ? (int)lines : 0;
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  const void* data;
  DWORD size;
  int id;
  // A null instance fails here without setting an error. Only a resource that is found but cannot
  // be decoded sets ERROR_RESOURCE_DATA_NOT_FOUND.
  if (!instance || !ResourceData(instance, name, RT_BITMAP, data, size, id)) return nullptr;
  int w, h;
  bool mono;
  std::vector<uint32_t> px;
  if (!DecodePackedDib(data, size, w, h, px, mono)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return BitmapFromPixels(w, h, std::move(px), mono, id);
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  // An integer resource id passes through unchanged; only string names are converted.
  if (IS_INTRESOURCE(name)) return LoadBitmapW(instance, (LPCWSTR)name);
  std::u16string w = Ansi(name);
  return LoadBitmapW(instance, w.c_str());
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  auto icon = std::make_shared<IconObj>();
  // With no instance, an integer id gives a stock icon that has no bitmap and is never released by
  // DestroyIcon. A string name fails.
  if (!instance) {
    if (!IS_INTRESOURCE(name)) return nullptr;
    icon->resId = (int)(ULONG_PTR)name;
    icon->stock = true;
    return (HICON)qvp::NewHandle(qvp::Kind::Any, icon);
  }
  const void* data;
  DWORD size;
  int id;
  // The group-icon entry's data is decoded as one packed DIB, as the file's header describes.
  if (!ResourceData(instance, name, RT_GROUP_ICON, data, size, id)) return nullptr;
  int w, h;
  bool mono;
  std::vector<uint32_t> px;
  if (!DecodePackedDib(data, size, w, h, px, mono)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  icon->bitmap = BitmapFromPixels(w, h, std::move(px), mono, id);
  icon->resId = id;
  return (HICON)qvp::NewHandle(qvp::Kind::Any, icon);
}

// Cursors share the icon path and object type.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) { return LoadIconW(instance, name); }

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  // Icons and cursors ignore cx, cy and flags.
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) return (HANDLE)LoadIconW(instance, name);
  if (type != IMAGE_BITMAP) return nullptr;
  HBITMAP b{};
  if (flags & LR_LOADFROMFILE) {
    // Loading from a file needs a string path, not an integer id.
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    b = LoadBitmapFile(Wide(name));
  } else {
    b = LoadBitmapW(instance, name);
  }
  if (!b) return nullptr;
  // Scaled may delete the loaded bitmap and return a new one, so b is replaced.
  b = Scaled(b, cx, cy);
  if (flags & (LR_LOADTRANSPARENT | LR_MONOCHROME))
    if (auto bo = GdiAs<BitmapObj>(b); bo && !bo->px.empty()) {
      if (flags & LR_LOADTRANSPARENT) {
        // The top-left pixel is the key. Every pixel of that colour becomes the window colour,
        // swapped from COLORREF order.
        uint32_t key = bo->px[0];
        COLORREF c = SysColor(COLOR_WINDOW);
        uint32_t win = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        for (auto& p : bo->px)
          if (p == key) p = win;
      }
      // Runs after the transparency step, so the replaced colour is then thresholded as well, with
      // the same luma rule as SetDIBits.
      if (flags & LR_MONOCHROME) {
        bo->mono = true;
        for (auto& p : bo->px)
          p = (((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) >= 12800 ? 0xFFFFFF : 0;
      }
    }
  return (HANDLE)b;
}

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (IS_INTRESOURCE(name)) return LoadImageW(instance, (LPCWSTR)name, type, cx, cy, flags);
  std::u16string w = Ansi(name);
  return LoadImageW(instance, w.c_str(), type, cx, cy, flags);
}

BOOL DestroyIcon(HICON icon) {
  auto i = qvp::Find<IconObj>(qvp::Kind::Any, (HANDLE)icon);
  if (!i) return FALSE;
  // A stock icon reports success but keeps its handle.
  if (i->stock) return TRUE;
  if (i->bitmap) qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)i->bitmap);
  qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)icon);
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  auto d = DcGet(dc);
  auto i = qvp::Find<IconObj>(qvp::Kind::Any, (HANDLE)icon);
  if (!d || !i) return FALSE;
  // Stock icons have no bitmap, so for them only this line is recorded.
  Record(*d, "icon " + std::to_string(i->resId) + " at " + std::to_string(x) + "," + std::to_string(y));
  if (auto b = GdiAs<BitmapObj>(i->bitmap)) {
    Pixels p{b->px.data(), b->w, b->h, b->mono, 0xFFFFFF};
    Blit(*d, x, y, b->w, b->h, &p, 0, 0, b->w, b->h, SRCCOPY);
  }
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  // Only the last cursor given is kept, shared by all callers. Nothing is drawn.
  static HCURSOR current{};
  HCURSOR old = current;
  current = cursor;
  return old;
}

// ---- Image lists

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  // Numbers lists from 1 in creation order. The growth arguments are ignored.
  static int counter = 0;
  auto l = std::make_shared<ImageListObj>();
  l->cx = cx;
  l->cy = cy;
  l->flags = flags;
  l->id = ++counter;
  return (HIMAGELIST)qvp::NewHandle(qvp::Kind::Any, l);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  if (!ListOf(list)) return FALSE;
  qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)list);
  return TRUE;
}

// Cuts the bitmap into cx-wide strips from the left, each taking the top cy rows. Any rightmost
// part narrower than cx is dropped: a width of 50 with cx = 16 gives 3 images and drops 2 columns.
// Returns the index of the first added image, or -1 when the bitmap is smaller than one image.
static int AddImages(ImageListObj& l, const BitmapObj& b, const BitmapObj* mask, bool byColor, uint32_t key) {
  if (b.w < l.cx || b.h < l.cy) return -1;
  int first = (int)l.images.size();
  for (int k = 0; k + l.cx <= b.w; k += l.cx) {
    ImageListObj::Image img;
    img.resId = b.resId;
    img.px.resize((size_t)l.cx * (size_t)l.cy);
    img.transparent.assign((size_t)l.cx * (size_t)l.cy, 0);
    for (int y = 0; y < l.cy; ++y)
      for (int x = 0; x < l.cx; ++x) {
        uint32_t v = b.px[(size_t)y * (size_t)b.w + (size_t)(k + x)];
        bool t = false;
        if (l.flags & ILC_MASK) {
          // With a key colour, only exact matches are transparent. With a mask bitmap, white mask
          // pixels are transparent, and pixels outside the mask stay opaque.
          if (byColor) t = v == key;
          else if (mask && y < mask->h && k + x < mask->w) t = mask->px[(size_t)y * (size_t)mask->w + (size_t)(k + x)] == 0xFFFFFF;
        }
        // Transparent pixels are stored as black, so drawing them relies on the transparent flags.
        img.px[(size_t)y * (size_t)l.cx + (size_t)x] = t ? 0 : v;
        img.transparent[(size_t)y * (size_t)l.cx + (size_t)x] = t;
      }
    l.images.push_back(std::move(img));
  }
  return first;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  auto l = ListOf(list);
  auto b = GdiAs<BitmapObj>(image);
  if (!l || !b) return -1;
  auto m = GdiAs<BitmapObj>(mask);
  return AddImages(*l, *b, m.get(), false, 0);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) {
  auto l = ListOf(list);
  auto b = GdiAs<BitmapObj>(image);
  if (!l || !b) return -1;
  uint32_t key = ((maskColor & 0xFF) << 16) | (maskColor & 0xFF00) | ((maskColor >> 16) & 0xFF);
  return AddImages(*l, *b, nullptr, true, key);
}

int ImageList_GetImageCount(HIMAGELIST list) {
  auto l = ListOf(list);
  return l ? (int)l->images.size() : 0;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
  auto l = ListOf(list);
  if (!l) return CLR_NONE;
  COLORREF old = l->bk;
  l->bk = color;
  return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) {
  auto l = ListOf(list);
  return l ? l->bk : CLR_NONE;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  auto l = ListOf(list);
  if (!l || !cx || !cy) return FALSE;
  *cx = l->cx;
  *cy = l->cy;
  return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  auto l = ListOf(list);
  if (!l) return FALSE;
  // An index of -1 removes every image.
  if (index == -1) {
    l->images.clear();
    return TRUE;
  }
  if (index < 0 || index >= (int)l->images.size()) return FALSE;
  l->images.erase(l->images.begin() + index);
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  auto l = ListOf(list);
  auto d = DcGet(dc);
  if (!l || !d || index < 0 || index >= (int)l->images.size()) return FALSE;
  const ImageListObj::Image& img = l->images[(size_t)index];
  char buf[160];
  std::snprintf(buf, sizeof buf, "imagelist %d image %d (bitmap %d) at %d,%d%s%s", l->id, index, img.resId, x, y,
                (style & ILD_TRANSPARENT) ? " transparent" : "", (style & ILD_MASK) ? " mask" : "");
  Record(*d, buf);
  // With no bitmap selected in the DC, only the record line is kept and the call still succeeds.
  auto b = DcBitmap(*d);
  if (!b) return TRUE;
  bool masked = (l->flags & ILC_MASK) != 0;
  // Masked pixels are skipped either when the style asks for transparency or when the list has no
  // background colour. Otherwise they are painted with the background colour, CLR_DEFAULT meaning
  // the window colour.
  bool transparent = masked && ((style & ILD_TRANSPARENT) || l->bk == CLR_NONE);
  COLORREF bk = l->bk == CLR_DEFAULT ? SysColor(COLOR_WINDOW) : l->bk;
  uint32_t bkPx = ((bk & 0xFF) << 16) | (bk & 0xFF00) | ((bk >> 16) & 0xFF);
  for (int j = 0; j < l->cy; ++j)
    for (int i = 0; i < l->cx; ++i) {
      size_t k = (size_t)j * (size_t)l->cx + (size_t)i;
      bool t = masked && img.transparent[k];
      COLORREF c;
      // ILD_MASK draws the mask itself: white where transparent, black elsewhere.
      if (style & ILD_MASK) c = t ? 0xFFFFFF : 0;
      else if (t && transparent) continue;
      else {
        uint32_t v = t ? bkPx : img.px[k];
        // Back to COLORREF byte order for FillPixels.
        c = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
      }
      FillPixels(*d, RECT{x + i, y + j, x + i + 1, y + j + 1}, c);
    }
  return TRUE;
}

}  // extern "C"

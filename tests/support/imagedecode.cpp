// Decoders of the printer's image codes, from the formats.
#include "tests/support/imagedecode.h"

#include <algorithm>

namespace qvtest {

namespace {

// Error text with the code offset where decoding stopped, e.g. At("image overrun", 12) is "image
// overrun at code byte 12".
std::string At(const std::string& what, size_t pos) { return what + " at code byte " + std::to_string(pos); }

// Reads bits from the least significant bit of each byte upward.
class LsbBits {
 public:
  LsbBits(const uint8_t* code, size_t size) : code_(code), size_(size) {}
  // n bits (n <= 24), the first read in bit 0 of the result; false past the end.
  bool Get(int n, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
      // On failure, pos_ stays advanced by the bits already taken and *value is left unset.
      if (pos_ >= size_ * 8) return false;
      // Bit pos_%8 of byte pos_/8 lands at bit i, so a field packed from bit 0 upward comes back
      // unchanged: reading 3 bits of byte 0x06 gives 0, 1, 1, which is the value 6.
      v |= (uint32_t)((code_[pos_ / 8] >> (pos_ % 8)) & 1) << i;
      pos_++;
    }
    *value = v;
    return true;
  }
  bool Bit(uint32_t* b) { return Get(1, b); }
  size_t BitPos() const { return pos_; }
  size_t BytePos() const { return pos_ / 8; }
  // The code ends with the byte of the last bit read plus exactly extra bytes, and every bit
  // after the last one read is zero.
  bool CleanEnd(size_t extra) const {
    // A partly read byte counts as used: after 13 bits, used is 2, and bits 5 to 7 of byte 1 are
    // the padding checked next.
    size_t used = (pos_ + 7) / 8;
    if (size_ != used + extra) return false;
    // Shifting out the bits already read leaves only the padding bits of the last partial byte,
    // which must all be clear.
    if (pos_ % 8 && (code_[pos_ / 8] >> (pos_ % 8)) != 0) return false;
    for (size_t i = used; i < size_; i++)
      if (code_[i] != 0) return false;
    return true;
  }

 private:
  const uint8_t* code_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

// ---- Run-length code

std::string DecodeRunLength(const uint8_t* code, size_t size, size_t rawBytes, std::vector<uint8_t>* raw) {
  raw->clear();
  bool paired = false;  // the last literal can pair with the next one
  uint8_t last = 0;
  size_t i = 0;
  while (i < size) {
    uint8_t b = code[i++];
    raw->push_back(b);
    // A count byte follows a pair: 41 41 03 gives five 41s. Pairing then resets, so a following 41
    // starts a new literal instead of pairing with the run. A count of 0 leaves the pair on its
    // own.
    if (paired && b == last) {
      // Two equal bytes: a count of further copies follows.
      if (i >= size) return At("count byte missing after a pair", i);
      raw->insert(raw->end(), code[i++], b);
      paired = false;
    } else {
      last = b;
      paired = true;
    }
    // The check runs after every step, so a count too large for the image fails at the byte that
    // caused it.
    if (raw->size() > rawBytes) return At("image overrun", i);
  }
  if (raw->size() != rawBytes)
    return "code ends after " + std::to_string(raw->size()) + " of " + std::to_string(rawBytes) + " bytes";
  return "";
}

// ---- Mode 4

std::string DecodeMode4(const uint8_t* code, size_t size, size_t rowBytes, size_t rows, std::vector<uint8_t>* raw) {
  // Rows fill in order, and above points at the finished row before, which later groups copy from.
  raw->assign(rowBytes * rows, 0);
  size_t i = 0;
  for (size_t y = 0; y < rows; y++) {
    uint8_t* row = raw->data() + y * rowBytes;
    const uint8_t* above = y ? row - rowBytes : nullptr;
    size_t x = 0;
    // The loop leaves only through a 0x80 byte, so every row, even one already full, must end with
    // that byte.
    for (;;) {
      if (i >= size) return At("code ends inside row " + std::to_string(y), i);
      const size_t groupAt = i;
      const uint8_t c = code[i++];
      if (c == 0x80) {  // the rest of the row as above
        if (x < rowBytes) {
          if (!above) return At("rest-of-row reference in the first row", groupAt);
          std::copy(above + x, above + rowBytes, row + x);
        }
        break;
      }
      if (c & 0x80) {
        // The low six bits hold the count. 63 adds extension bytes, with each 0xFF continuing: BF
        // FF 05 gives 63+255+5 = 323 bytes.
        size_t n = c & 0x3F;
        if (n == 63) {
          for (;;) {
            if (i >= size) return At("count extension cut short", i);
            uint8_t e = code[i++];
            n += e;
            if (e != 0xFF) break;
          }
        }
        // x never passes rowBytes, so the subtraction cannot wrap.
        if (n > rowBytes - x) return At("group runs past the row", groupAt);
        // With bits 7 and 6 both set, the group fills a run with one byte; with bit 7 alone, it
        // copies that span from the row above.
        if ((c & 0xC0) == 0xC0) {
          if (n < 2) return At("run shorter than 2", groupAt);
          if (i >= size) return At("run byte missing", i);
          std::fill(row + x, row + x + n, code[i++]);
        } else {
          if (!above) return At("same-as-above group in the first row", groupAt);
          std::copy(above + x, above + x + n, row + x);
        }
        x += n;
        continue;
      }
      // Literal group: a literal, then up to 7 positions flagged by bits 0 to 6.
      if (x >= rowBytes) return At("literal group past the row", groupAt);
      if (i >= size) return At("literal byte missing", i);
      row[x++] = code[i++];
      // The literal is followed by seven flagged positions, covering eight bytes. For c = 0x05
      // they are literal, literal, above, literal, above, above, above, above, and the group takes
      // three code bytes after c.
      for (int bit = 0; bit < 7; bit++) {
        const bool literal = c & (1 << bit);
        if (x >= rowBytes) {
          // At the row's end, any flag bit still set would ask for a byte outside the row.
          if (c >> bit) return At("literal flag past the row", groupAt);
          break;
        }
        if (literal) {
          if (i >= size) return At("literal byte missing", i);
          row[x] = code[i++];
        } else {
          if (!above) return At("same-as-above position in the first row", groupAt);
          row[x] = above[x];
        }
        x++;
      }
    }
  }
  // The code must be used up exactly; trailing bytes are an error.
  if (i != size) return At("bytes left after the last row", i);
  return "";
}

// ---- Mode 5

namespace {

enum class Op5 { Cache, Literal, Above, Prev, Back2, Back3 };

// Operation codes in stream order: 00 cache, 01 literal, 10 above, 110, 1110, 1111.
bool ReadOp5(LsbBits* in, Op5* op) {
  uint32_t a, b, c, d;
  // The first bit read is the first bit of the pattern, so a=0, b=1 is "01", a literal.
  if (!in->Bit(&a) || !in->Bit(&b)) return false;
  if (!a) {
    *op = b ? Op5::Literal : Op5::Cache;
    return true;
  }
  if (!b) {
    *op = Op5::Above;
    return true;
  }
  if (!in->Bit(&c)) return false;
  if (!c) {
    *op = Op5::Prev;
    return true;
  }
  if (!in->Bit(&d)) return false;
  *op = d ? Op5::Back3 : Op5::Back2;
  return true;
}

// Run length in stream order: 0 =1, 10 =2, 1100 =3, 1101 =4, 11110 =5, 111110 =6, 111111 =7,
// 1110 escape then 7-bit groups (127 continues; a first group 0 means to the row's end: -1).
bool ReadLength5(LsbBits* in, long* length) {
  uint32_t bits[6];
  int n = 0;
  // next stores each bit in order in bits and advances n, so bits[k] is the k-th bit of the
  // pattern.
  auto next = [&]() { return in->Bit(&bits[n++]); };
  if (!next()) return false;
  if (!bits[0]) return *length = 1, true;
  if (!next()) return false;
  if (!bits[1]) return *length = 2, true;
  if (!next()) return false;
  if (!next()) return false;
  // "1100" has bits[3] = 0 and gives 3; "1101" gives 4.
  if (!bits[2]) return *length = bits[3] ? 4 : 3, true;
  if (!bits[3]) {  // 1110: escape
    uint32_t g;
    if (!in->Get(7, &g)) return false;
    // Groups are 7 bits, read LSB first; groups 127 then 10 give 137, and any group below 127 ends
    // the length.
    if (g == 0) return *length = -1, true;
    long total = g;
    while (g == 127) {
      if (!in->Get(7, &g)) return false;
      total += g;
    }
    *length = total;
    return true;
  }
  if (!next()) return false;
  if (!bits[4]) return *length = 5, true;
  if (!next()) return false;
  *length = bits[5] ? 7 : 6;
  return true;
}

}  // namespace

std::string DecodeMode5(const uint8_t* code, size_t size, size_t rowBytes, size_t rows, std::vector<uint8_t>* raw,
                        bool trailingByte) {
  raw->assign(rowBytes * rows, 0);
  LsbBits in(code, size);
  uint8_t cache[16];
  // The cache starts as 0 to 15 for each image. It and the replace index carry across rows, so
  // literals overwrite entries round-robin from entry 0.
  for (int i = 0; i < 16; i++) cache[i] = (uint8_t)i;
  int replace = 0;
  for (size_t y = 0; y < rows; y++) {
    uint8_t* row = raw->data() + y * rowBytes;
    const uint8_t* above = y ? row - rowBytes : nullptr;
    size_t x = 0;
    while (x < rowBytes) {
      const size_t at = in.BytePos();
      Op5 op;
      if (!ReadOp5(&in, &op)) return At("code ends in an operation", at);
      if (op == Op5::Cache) {
        uint32_t pos;
        if (!in.Get(4, &pos)) return At("code ends in a cache position", at);
        row[x++] = cache[pos];
        continue;
      }
      if (op == Op5::Literal) {
        uint32_t b;
        if (!in.Get(8, &b)) return At("code ends in a literal", at);
        row[x++] = (uint8_t)b;
        cache[replace] = (uint8_t)b;
        replace = (replace + 1) % 16;
        continue;
      }
      long length;
      if (!ReadLength5(&in, &length)) return At("code ends in a run length", at);
      // The escape value -1 becomes a run to the row's end.
      if (length < 0) length = (long)(rowBytes - x);
      if (length == 0 || (size_t)length > rowBytes - x) return At("run past the row's end", at);
      const size_t back = op == Op5::Prev ? 1 : op == Op5::Back2 ? 2 : op == Op5::Back3 ? 3 : 0;
      // Prev, Back2 and Back3 copy the byte 1, 2 or 3 positions back, so they need that many bytes
      // already in the row.
      if (back && x < back) return At("run refers to a byte before the row", at);
      // The copy reads bytes it has just written, so a back-2 run of 4 after "a b" gives "a b a b
      // a b". Above runs in the first row give zeros.
      for (long i = 0; i < length; i++, x++) row[x] = back ? row[x - back] : above ? above[x] : 0;
    }
  }
  // With trailingByte set, a code whose last bit ends a byte must carry one more byte, and that
  // byte must be zero.
  if (!in.CleanEnd(trailingByte && in.BitPos() % 8 == 0 ? 1 : 0))
    return At("unused bytes or nonzero padding after the last row", in.BytePos());
  return "";
}

// ---- Gray bands

namespace {

// The canonical code: lengths 1 to 12 with 0, 2, 1, 1, 3, 4, 5, 6, 12, 14, 24, 184 codes; the
// symbols in the order 0, +1, -1, ..., +127, -127, -128; codes sent from their top bit.
class GrayCode {
 public:
  GrayCode() {
    // The counts total 256, one per byte value, and fill the code space exactly, so every bit
    // string of length 12 decodes.
    static const int perLength[13] = {0, 0, 2, 1, 1, 3, 4, 5, 6, 12, 14, 24, 184};
    int code = 0, index = 0;
    for (int len = 1; len <= 12; len++) {
      // first_[len] is the numeric value of the first code of that length. Symbols 0 and +1 are 00
      // and 01, -1 is 100 (first_[3] = 4), and +2 is 1010 (first_[4] = 10).
      code <<= 1;
      first_[len] = code;
      start_[len] = index;
      count_[len] = perLength[len];
      code += perLength[len];
      index += perLength[len];
    }
    order_[0] = 0;
    for (int v = 1; v <= 127; v++) {
      order_[2 * v - 1] = (uint8_t)v;
      order_[2 * v] = (uint8_t)(256 - v);
    }
    order_[255] = 0x80;
  }
  bool Read(LsbBits* in, uint8_t* symbol) const {
    int code = 0;
    for (int len = 1; len <= 12; len++) {
      uint32_t b;
      if (!in->Bit(&b)) return false;
      // Each new bit is shifted in at the bottom, so codes are read from their top bit even though
      // LsbBits fills fields from bit 0.
      code = code << 1 | (int)b;
      // For a code below first_[len] the difference is negative and fails the test, and lengths
      // with no codes (length 1) never match.
      if (code - first_[len] < count_[len]) {
        *symbol = order_[start_[len] + code - first_[len]];
        return true;
      }
    }
    return false;  // cannot happen: the code is complete
  }

 private:
  int first_[13] = {}, start_[13] = {}, count_[13] = {};
  uint8_t order_[256];
};

const GrayCode& Code() {
  static const GrayCode code;
  return code;
}

}  // namespace

std::string DecodeGrayRows(const uint8_t* code, size_t size, size_t width, size_t rows, std::vector<uint8_t>* pixels) {
  pixels->assign(width * rows, 0);
  LsbBits in(code, size);
  for (size_t y = 0; y < rows; y++) {
    uint8_t prev = 0;
    for (size_t x = 0; x < width; x++) {
      uint8_t d;
      if (!Code().Read(&in, &d)) return At("code ends in row " + std::to_string(y), in.BytePos());
      // Deltas are added modulo 256 from 0 at each row's start: +5 then -1 give pixels 5, 4.
      prev = (uint8_t)(prev + d);
      (*pixels)[y * width + x] = prev;
    }
  }
  if (!in.CleanEnd(0)) return At("unused bytes or nonzero padding", in.BytePos());
  return "";
}

std::string DecodeGrayBlocks(const uint8_t* code, size_t size, size_t width, size_t rows,
                             std::vector<GrayBlock>* blocks) {
  blocks->clear();
  LsbBits in(code, size);
  // Blocks are 4 by 4; a partial block at the right edge still counts, so a width of 10 gives 3
  // blocks.
  const size_t across = (width + 3) / 4;
  for (size_t top = 0; top < rows; top += 4) {
    // The count and DC predictions restart at each strip of four rows.
    int dc = 0, count = 0;
    for (size_t bx = 0; bx < across; bx++) {
      GrayBlock b{};
      uint8_t s;
      if (!Code().Read(&in, &s)) return At("code ends in a count", in.BytePos());
      // The count is a signed difference from the previous block's count, starting from 0.
      // Coefficients past the count stay zero from b{}.
      b.count = count + (int8_t)s;
      if (b.count < 1 || b.count > 16) return At("count out of range", in.BytePos());
      for (int k = 0; k < b.count; k++) {
        if (!Code().Read(&in, &s)) return At("code ends in a coefficient", in.BytePos());
        b.coef[k] = (int8_t)s;
      }
      // coef[0] is a delta; dc accumulates it modulo 256 along the strip.
      dc = (dc + b.coef[0]) & 0xFF;
      b.dc = dc;
      count = b.count;
      blocks->push_back(b);
    }
  }
  if (!in.CleanEnd(0)) return At("unused bytes or nonzero padding", in.BytePos());
  return "";
}

std::vector<uint8_t> ReconstructGray(const std::vector<GrayBlock>& blocks, size_t width, size_t rows, int mode) {
  // Quantiser shifts by scan position, and the scan order as (horizontal, vertical) sequency.
  static const int shift0[16] = {4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7};
  static const int shift16[16] = {4, 5, 5, 6, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8};
  static const int scan[16][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 1}, {0, 3}, {3, 0},
                                  {2, 1}, {1, 2}, {1, 3}, {3, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
  // Row h is a ±1 pattern with h sign changes, matching the sequency of the scan pairs.
  static const int basis[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  const int* shift = mode == 16 ? shift16 : shift0;
  std::vector<uint8_t> pixels(width * rows, 0);
  const size_t across = (width + 3) / 4;
  for (size_t i = 0; i < blocks.size(); i++) {
    const size_t bx = i % across, by = i / across;
    long f[4][4] = {};  // f[h][v]
    for (int k = 0; k < 16; k++) {
      // Scan position 0 uses the accumulated DC value rather than its delta.
      long value = k == 0 ? blocks[i].dc : blocks[i].coef[k];
      // Each value is scaled by 2^shift for its scan position; mode 16 uses the larger shifts.
      f[scan[k][0]][scan[k][1]] = value * (1L << shift[k]);
    }
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) {
        const size_t px = bx * 4 + x, py = by * 4 + y;
        // Pixels of edge blocks beyond the image are skipped.
        if (px >= width || py >= rows) continue;
        long sum = 0;
        for (int h = 0; h < 4; h++)
          for (int v = 0; v < 4; v++) sum += f[h][v] * basis[h][x] * basis[v][y];
        // The result is divided by 16, rounding half away from zero. A block with dc 128 alone
        // gives f = 2048 and a flat 128: (2048+8)/16.
        long p = (sum + (sum >= 0 ? 8 : -8)) / 16;
        pixels[py * width + px] = (uint8_t)std::clamp(p, 0L, 255L);
      }
  }
  return pixels;
}

// ---- Gray images in a stream

namespace {

bool ParamLong(const qvstream::Item& it, size_t i, long* v) {
  if (i >= it.params.size()) return false;
  const std::string& p = it.params[i];
  // Only up to 10 characters of digits and minus signs are accepted before stol.
  if (p.empty() || p.size() > 10 || p.find_first_not_of("-0123456789") != std::string::npos) return false;
  *v = std::stol(p);
  return true;
}

bool IsCommand(const qvstream::Item& it, const char* name) {
  return it.kind == qvstream::ItemKind::Command && it.name == name;
}

}  // namespace

std::string DecodeGrayImage(const std::vector<qvstream::Item>& items, size_t* index, GrayPicture* out) {
  *out = GrayPicture{};
  size_t i = *index;
  while (i < items.size() && !IsCommand(items[i], "bct{I")) i++;
  if (i == items.size()) return "no gray coding command";
  // The data resolutions come before the coding command.
  for (size_t j = i; j-- > *index;)
    if (IsCommand(items[j], "drE")) {
      long kind = 0;
      if (!ParamLong(items[j], 0, &kind) || kind != 9 || !ParamLong(items[j], 1, &out->xRes) ||
          !ParamLong(items[j], 2, &out->yRes))
        return "bad drE before the gray image";
      break;
    }
  const qvstream::Item& bct = items[i];
  long count = 0, kind = 0;
  if (!ParamLong(bct, 0, &count) || !ParamLong(bct, 1, &kind)) return "bad bct{I";
  // Coding 10 needs exactly the two bytes 1, 1. Coding 11 takes a third byte of 1 or 2 as scale,
  // and scale 2 selects the mode-16 shifts when the image is rebuilt.
  if (kind == 10 && count == 2 && bct.data == std::string("\x01\x01", 2)) {
    out->coding = 10;
    out->scale = 1;
  } else if (kind == 11 && count == 3 && bct.data.size() == 3 && bct.data[0] == 1 && bct.data[1] == 1 &&
             (bct.data[2] == 1 || bct.data[2] == 2)) {
    out->coding = 11;
    out->scale = bct.data[2];
  } else {
    return "unknown gray coding " + std::to_string(kind);
  }
  for (i++; i < items.size(); i++) {
    const qvstream::Item& it = items[i];
    long v[10] = {};
    // The first scrI or bcrI after the coding command sets the size. scrI has ten numbers, with
    // the coding at 4; bcrI has seven, with the coding at 3.
    if (IsCommand(it, "scrI")) {
      for (size_t k = 0; k < 10; k++)
        if (!ParamLong(it, k, &v[k])) return "bad scrI";
      if (v[4] != out->coding) return "scrI names coding " + std::to_string(v[4]);
      out->width = (size_t)v[5];
      out->rows = (size_t)v[6];
      out->targetWidth = v[7];
      out->targetHeight = v[8];
      out->newGeneration = true;
      break;
    }
    if (IsCommand(it, "bcrI")) {
      for (size_t k = 0; k < 7; k++)
        if (!ParamLong(it, k, &v[k])) return "bad bcrI";
      if (v[3] != out->coding) return "bcrI names coding " + std::to_string(v[3]);
      out->width = (size_t)v[4];
      out->rows = (size_t)v[5];
      break;
    }
  }
  if (i == items.size()) return "no gray image command";
  if (out->width == 0 || out->rows == 0 || out->width > 65535 || out->rows > 65535) return "bad gray image size";
  size_t done = 0;
  for (i++; i < items.size(); i++) {
    const qvstream::Item& it = items[i];
    if (IsCommand(it, "ecrI")) break;
    const bool coded = IsCommand(it, "cr{I"), raw = IsCommand(it, "cu{I");
    // Any other command between the bands is passed over.
    if (!coded && !raw) continue;  // state commands between bands
    long size = 0, rows = 0;
    if (!ParamLong(it, 0, &size) || !ParamLong(it, 1, &rows) || size < 0 || rows <= 0) return "bad band command";
    // truncated is set when a band's data fell short of its declared size; either case fails.
    if (it.truncated || it.data.size() != (size_t)size) return "band data cut short";
    if (done + (size_t)rows > out->rows) return "bands pass the image's rows";
    const uint8_t* data = (const uint8_t*)it.data.data();
    std::vector<uint8_t> band;
    if (raw) {
      // An uncoded band holds one byte per pixel.
      if ((size_t)size != out->width * (size_t)rows) return "uncoded band of the wrong size";
      band.assign(data, data + size);
    } else if (out->coding == 10) {
      std::string e = DecodeGrayRows(data, (size_t)size, out->width, (size_t)rows, &band);
      if (!e.empty()) return "band " + std::to_string(out->bands) + ": " + e;
    } else {
      std::vector<GrayBlock> blocks;
      std::string e = DecodeGrayBlocks(data, (size_t)size, out->width, (size_t)rows, &blocks);
      if (!e.empty()) return "band " + std::to_string(out->bands) + ": " + e;
      band = ReconstructGray(blocks, out->width, (size_t)rows, out->scale == 2 ? 16 : 0);
    }
    out->pixels.insert(out->pixels.end(), band.begin(), band.end());
    done += (size_t)rows;
    out->bands++;
    if (coded) out->codedBands++;
  }
  if (i == items.size()) return "no ecrI";
  if (done != out->rows) return "bands cover " + std::to_string(done) + " of " + std::to_string(out->rows) + " rows";
  *index = i + 1;
  return "";
}

}  // namespace qvtest

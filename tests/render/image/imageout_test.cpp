// The image output: the form chosen for each image, the command sequence of each form, and
// the data decoded back by the decoders written from the formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "render/core/pageimage.h"
#include "tests/support/bytestream.h"
#include "tests/support/imagedecode.h"
#include "tests/support/imagegen.h"

namespace qvtest {
namespace {

// Channel write callback: appends all n bytes to the string passed as context and reports them all
// written, never failing.
BOOL Collect(PVOID context, const BYTE* bytes, DWORD n, DWORD* written) {
  static_cast<std::string*>(context)->append((const char*)bytes, n);
  *written = n;
  return TRUE;
}

// A page with its raster-compression settings and an open channel into a string.
struct Out {
  // Zero-initialised; the constructor sets only the two raster-compression fields.
  PageSettings page{};
  OutputChannel ch{};
  std::string bytes;
  // The channel keeps &bytes as its context, so an Out must not be copied or moved after
  // construction.
  Out(bool rasterComp, bool mode5) {
    page.ulRasterComp = rasterComp;
    // Mode 5 is selected by flag 0x800 in wModelFlags78.
    page.wModelFlags78 = mode5 ? 0x800 : 0;
    QVInitChnl(&ch, nullptr, Collect, &bytes);
    // State 1 opens the channel; AClosedChannelTakesNothing replaces it with QV_CHNL_CLOSED.
    ch.lState = 1;
  }
  // Flushes buffered output into bytes, then swaps it out so a later Take starts empty.
  std::string Take() {
    QVFlushChnl(&ch);
    std::string s;
    s.swap(bytes);
    return s;
  }
};

// The form of a sent image read from its commands, and its rows decoded (printer polarity).
struct Sent {
  int form = -1;  // 0 plain, 3 run-length, 4, 5; -1 not an image
  // Empty when the sequence and data check out; otherwise it holds the first problem found.
  std::string error;
  // Decoded rows packed without stride, comparable with BitImage::Packed.
  std::vector<uint8_t> rows;
  // Size of the whole stream, commands included.
  size_t total = 0;
};
// Identifies the form purely from the sequence of command names, then decodes the data of the
// command that carries it.
Sent Read(const std::string& s, size_t rowBytes, size_t rows) {
  Sent r;
  r.total = s.size();
  auto items = qvstream::Parse(s);
  std::vector<std::string> names;
  for (const auto& it : items) {
    // Any item that is not a command ends the read at once.
    if (it.kind != qvstream::ItemKind::Command) {
      r.error = "not a command at " + std::to_string(it.offset);
      return r;
    }
    // A truncated command is recorded but the read continues, so its message wins over later
    // decoder errors.
    if (it.truncated) r.error = it.name + " truncated";
    names.push_back(it.name);
  }
  // Pointer and length of item i's data.
  auto data = [&](size_t i) { return std::make_pair((const uint8_t*)items[i].data.data(), items[i].data.size()); };
  if (names == std::vector<std::string>{"bi{I"}) {
    r.form = 0;
    r.rows.assign(items[0].data.begin(), items[0].data.end());
    // Plain data must be exactly rowBytes * rows bytes.
    if (r.rows.size() != rowBytes * rows) r.error = "plain size";
  } else if (names == std::vector<std::string>{"bcI", "bi{I", "bcI"}) {
    r.form = 3;
    // Run-length must be switched on with parameter "3" before the data and off with "0" after it.
    if (items[0].params[0] != "3" || items[2].params[0] != "0") r.error = "compression switch";
    auto [p, n] = data(1);
    std::string e = DecodeRunLength(p, n, rowBytes * rows, &r.rows);
    // The decoder's message is kept only when nothing earlier failed.
    if (r.error.empty()) r.error = e;
  } else if (names == std::vector<std::string>{"brI", "r{I", "erI"}) {
    r.form = 4;
    auto [p, n] = data(1);
    std::string e = DecodeMode4(p, n, rowBytes, rows, &r.rows);
    if (r.error.empty()) r.error = e;
  } else if (names == std::vector<std::string>{"srI", "r{I", "erI"}) {
    r.form = 5;
    auto [p, n] = data(1);
    std::string e = DecodeMode5(p, n, rowBytes, rows, &r.rows);
    if (r.error.empty()) r.error = e;
    // The mode-5 data command must carry two parameters, the second being the row count.
    if (items[1].params.size() != 2 || items[1].params[1] != std::to_string(rows)) r.error = "mode-5 rows";
  } else {
    r.error = "unexpected commands";
  }
  return r;
}

// ---- The cheapest form

TEST(ImageOutput, TheFormIsTheCheapestAllowed) {
  struct Case {
    const char* what;
    Ink ink;
    size_t rowBytes, rows;
    bool compress, rasterAllowed, rasterComp, mode5;
    int form;
  } cases[] = {
      {"black band, no raster compression", Ink::Solid, 100, 10, true, true, false, false, 3},
      {"black band, mode 4", Ink::Solid, 100, 10, true, true, true, false, 4},
      {"black band, mode 5", Ink::Solid, 100, 10, true, true, true, true, 5},
      {"raster images not allowed by the caller", Ink::Solid, 100, 10, true, false, true, true, 3},
      {"compression off", Ink::Solid, 100, 10, false, true, true, true, 0},
      {"two bytes never gain 8", Ink::Solid, 2, 1, true, true, true, true, 0},
      {"ten bytes cannot gain more than 8 in mode 5", Ink::Blank, 10, 1, true, true, true, true, 0},
      {"noise stays plain under run-length", Ink::Random, 64, 16, true, true, false, false, 0},
      {"noise stays plain under mode 4", Ink::Random, 64, 16, true, true, true, false, 0},
      {"noise stays plain under mode 5", Ink::Random, 64, 16, true, true, true, true, 0},
      {"text-like page in mode 4", Ink::Text, 318, 40, true, true, true, false, 4},
      {"halftone in mode 5", Ink::Halftone, 255, 33, true, true, true, true, 5},
  };
  // For each case, the form chosen must match the form actually sent, and the decoded rows must
  // match the source.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitImage im = MakeBitImage(c.ink, c.rowBytes, c.rows, 11);
    Out o(c.rasterComp, c.mode5);
    DWORD size = 0;
    // Bit offset 0, stride im.stride, and a width in dots of rowBytes * 8.
    const DWORD form = QVChooseImageForm(&o.page, im.mem.data(), 0, (DWORD)im.stride, (WORD)(c.rowBytes * 8),
                                         (WORD)c.rows, c.compress, c.rasterAllowed, &size);
    EXPECT_EQ((int)form, c.form);
    ASSERT_TRUE(QVOutputImage(&o.page, &o.ch, im.mem.data(), 0, (DWORD)im.stride, (WORD)(c.rowBytes * 8),
                              (WORD)c.rows, c.compress, c.rasterAllowed));
    Sent s = Read(o.Take(), c.rowBytes, c.rows);
    EXPECT_EQ(s.form, c.form);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.rows, im.Packed());
    const size_t raw = c.rowBytes * c.rows;
    // A compressed form must save more than 8 bytes over the raw rows: 100-by-10 solid rows give
    // raw 1000, so size must stay below 992.
    if (form != 0) {
      EXPECT_LT((size_t)size + 8, raw);
    }
    // Never more than the raw rows and the commands around them.
    EXPECT_LE(s.total, raw + 48);
  }
}

TEST(ImageOutput, RowsOfEveryBoundaryLengthDecodeInEveryForm) {
  // Row lengths at and around 8, 128 and 256 bytes, plus 1, 63 and 318.
  const size_t lengths[] = {1, 7, 8, 9, 63, 126, 127, 128, 255, 256, 257, 318};
  const Ink inks[] = {Ink::Blank, Ink::Solid, Ink::Text, Ink::Halftone, Ink::Random};
  // Plain, run-length, mode 4 and mode 5.
  struct Mode {
    bool compress, rasterComp, mode5;
  } modes[] = {{false, false, false}, {true, false, false}, {true, true, false}, {true, true, true}};
  for (size_t len : lengths)
    for (Ink ink : inks)
      for (const Mode& m : modes) {
        SCOPED_TRACE(std::to_string(len) + " " + InkName(ink) + " " + std::to_string(m.compress) +
                     std::to_string(m.rasterComp) + std::to_string(m.mode5));
        // Nine rows seeded by the length; the last argument 2 corresponds to the bit offset 16
        // passed below (2 × 8).
        BitImage im = MakeBitImage(ink, len, 9, (uint32_t)len, 3, 2);
        Out o(m.rasterComp, m.mode5);
        // Raster images are allowed, so the form follows only m.
        ASSERT_TRUE(QVOutputImage(&o.page, &o.ch, im.mem.data(), 16, (DWORD)im.stride, (WORD)(len * 8), 9,
                                  m.compress, TRUE));
        Sent s = Read(o.Take(), len, 9);
        EXPECT_EQ(s.error, "");
        EXPECT_EQ(s.rows, im.Packed());
      }
}

TEST(ImageOutput, ModeFourSendsTheSameBytesWithoutItsBlock) {
  // Mode 4 is coded once into a block; without memory for it, it is measured and coded again.
  const size_t lengths[] = {2, 9, 127, 318};
  const Ink inks[] = {Ink::Blank, Ink::Solid, Ink::Text, Ink::Halftone, Ink::Random};
  for (size_t len : lengths)
    for (Ink ink : inks) {
      SCOPED_TRACE(std::to_string(len) + " " + InkName(ink));
      BitImage im = MakeBitImage(ink, len, 23, (uint32_t)len, 3, 2);
      std::string sent[2];
      // starved = 1 fails the allocation of the mode-4 block, forcing the measure-and-code-again
      // path.
      for (int starved = 0; starved < 2; ++starved) {
        Out o(true, false);
        if (starved) QvPlatformFailAllocAfter(0);
        const BOOL ok = QVOutputImage(&o.page, &o.ch, im.mem.data(), 16, (DWORD)im.stride, (WORD)(len * 8), 23,
                                      TRUE, TRUE);
        // Restored before the assertion, so a failure cannot leave allocations failing for later
        // cases.
        QvPlatformFailAllocAfter(-1);
        ASSERT_TRUE(ok);
        sent[starved] = o.Take();
      }
      // Both paths must emit identical bytes.
      EXPECT_EQ(sent[0], sent[1]);
      Sent s = Read(sent[0], len, 23);
      EXPECT_EQ(s.error, "");
      EXPECT_EQ(s.rows, im.Packed());
    }
}

// ---- Sizes and strides

TEST(ImageOutput, SixteenBitWidthsAndRowCounts) {
  struct Case {
    WORD width, rows;
    bool rasterComp, mode5;
  } cases[] = {{65535, 2, false, false}, {65535, 2, true, false}, {65535, 2, true, true},
               {1, 65535, false, false}, {1, 65535, true, false}, {1, 65535, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.rows));
    // Bytes per row, rounded up: 65535 dots need 8192 bytes, and 1 dot needs 1.
    const size_t r = (c.width + 7u) / 8u;
    BitImage im = MakeBitImage(Ink::Text, r, c.rows, 5);
    // The last byte's bits past the width are part of the data as given.
    Out o(c.rasterComp, c.mode5);
    ASSERT_TRUE(QVOutputImage(&o.page, &o.ch, im.mem.data(), 0, 0, c.width, c.rows, TRUE, TRUE));
    Sent s = Read(o.Take(), r, c.rows);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.rows, im.Packed());
  }
}

TEST(ImageOutput, EmptyImagesAndMissingBitsSendNothing) {
  BYTE bits[4] = {0xFF, 0, 0xFF, 0};
  Out o(true, true);
  // Zero width, zero rows, null bits and a null page each return FALSE.
  EXPECT_FALSE(QVOutputImage(&o.page, &o.ch, bits, 0, 0, 0, 4, TRUE, TRUE));
  EXPECT_FALSE(QVOutputImage(&o.page, &o.ch, bits, 0, 0, 8, 0, TRUE, TRUE));
  EXPECT_FALSE(QVOutputImage(&o.page, &o.ch, nullptr, 0, 0, 8, 4, TRUE, TRUE));
  EXPECT_FALSE(QVOutputImage(nullptr, &o.ch, bits, 0, 0, 8, 4, TRUE, TRUE));
  // None of these calls wrote anything.
  EXPECT_EQ(o.Take(), "");
}

TEST(ImageOutput, StridesSkipTheBytesBetweenRows) {
  // A stride far wider than the rows, its gaps full of noise, and the first row at a byte
  // offset: the printer gets the rows alone.
  for (DWORD extra : {0u, 1u, 13u, 4096u}) {
    SCOPED_TRACE(extra);
    // Seeded with 9, with `extra` bytes of padding per row and rows starting 5 bytes in, matched
    // by the bit offset 5 * 8 below.
    BitImage im = MakeBitImage(Ink::Halftone, 21, 17, 9, extra, 5);
    for (int mode = 0; mode < 4; ++mode) {
      // Mode 0 is plain, 1 run-length, 2 mode 4 and 3 mode 5.
      Out o(mode >= 2, mode == 3);
      // A width of 21 * 8 - 3 = 165 dots still needs 21 bytes per row, so the last 3 bits of each
      // row are sent as given.
      ASSERT_TRUE(QVOutputImage(&o.page, &o.ch, im.mem.data(), 5 * 8, (DWORD)im.stride, 21 * 8 - 3, 17, mode > 0,
                                TRUE));
      Sent s = Read(o.Take(), 21, 17);
      EXPECT_EQ(s.error, "");
      EXPECT_EQ(s.rows, im.Packed());
    }
  }
}

TEST(ImageOutput, AClosedChannelTakesNothing) {
  BitImage im = MakeBitImage(Ink::Text, 40, 8, 3);
  Out o(true, true);
  o.ch.lState = QV_CHNL_CLOSED;
  // The call still reports success, though nothing reaches the callback.
  EXPECT_TRUE(QVOutputImage(&o.page, &o.ch, im.mem.data(), 0, 0, 320, 8, TRUE, TRUE));
  EXPECT_EQ(o.Take(), "");
}

}  // namespace
}  // namespace qvtest

// Decoders of the printer's image codes, written from the formats alone (not from the
// driver's coders), so that a round trip through both shows the coders right. Each returns ""
// when the code decodes cleanly and wholly, or a message that says where and why it does not:
// a code that ends early, runs past a row or the image, refers to bytes that do not exist, or
// leaves bytes (or nonzero padding bits) unused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytestream.h"

namespace qvtest {

// Run-length code (compression 3) of rawBytes bytes (the rows as one sequence).
std::string DecodeRunLength(const uint8_t* code, size_t size, size_t rawBytes, std::vector<uint8_t>* raw);

// Raster mode 4 of rows rows of rowBytes bytes.
std::string DecodeMode4(const uint8_t* code, size_t size, size_t rowBytes, size_t rows, std::vector<uint8_t>* raw);

// Raster mode 5 of rows rows of rowBytes bytes. The code ends with the byte that holds its last
// bits; with trailingByte a code that ends on a byte boundary is followed by one zero byte.
std::string DecodeMode5(const uint8_t* code, size_t size, size_t rowBytes, size_t rows, std::vector<uint8_t>* raw,
                        bool trailingByte = true);

// Gray band, row differences: width x rows pixels.
std::string DecodeGrayRows(const uint8_t* code, size_t size, size_t width, size_t rows, std::vector<uint8_t>* pixels);

// Gray band, 4x4 blocks, left to right within each block row of four rows.
struct GrayBlock {
  int count;     // coefficients sent (1 to 16)
  int dc;        // the block's DC value (0 to 255), the predictor undone
  int coef[16];  // the values sent at each scan position, 0 past count (coef[0]: the DC difference)
};
std::string DecodeGrayBlocks(const uint8_t* code, size_t size, size_t width, size_t rows,
                             std::vector<GrayBlock>* blocks);
// Pixels back from the blocks, with the quantisation of mode 0 or 16 undone and the transform
// inverted (rounded, clamped to 0..255); a block with only its DC value comes back flat.
std::vector<uint8_t> ReconstructGray(const std::vector<GrayBlock>& blocks, size_t width, size_t rows, int mode);

// One gray image of a printer stream: "%d;%d;%ddrE" (9 and the data resolutions), the coding
// command "bct{I" (2;10 with 01 01 for row differences, 3;11 with 01 01 01 or 01 01 02 for the
// blocks), the position, the image command ("scrI" new generation with the target size, "bcrI"
// old), bands "cr{I" (coded) or "cu{I" (uncoded rows), and "ecrI".
struct GrayPicture {
  int coding = 0;                          // 10 or 11
  int scale = 0;                           // 1 or 2
  long xRes = 0, yRes = 0;                 // data resolutions
  size_t width = 0, rows = 0;              // image size in pixels
  long targetWidth = 0, targetHeight = 0;  // scrI's target size; 0 from bcrI
  bool newGeneration = false;              // scrI
  std::vector<uint8_t> pixels;             // width x rows, as coded (the transform modes dequantised)
  size_t bands = 0, codedBands = 0;
};
// Decodes the first gray image whose coding command is at or after items[*index]; *index then
// points past its "ecrI". A band that does not decode, or a missing piece, gives the reason.
std::string DecodeGrayImage(const std::vector<qvstream::Item>& items, size_t* index, GrayPicture* out);

}  // namespace qvtest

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

}  // namespace qvtest

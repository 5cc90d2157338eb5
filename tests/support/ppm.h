// Pictures written by the scripted user's "picture" line: binary PPM (P6), 8 bits a channel.
#pragma once
#include <fstream>
#include <iterator>
#include <string>

namespace qvtest {

struct PpmPicture {
  int w = 0, h = 0;
  std::string rgb;  // w x h pixels, rows top first, red, green, blue
  // The pixel at (x, y) as 0xRRGGBB.
  unsigned At(int x, int y) const {
    const size_t i = 3 * ((size_t)y * w + x);
    return (unsigned)(unsigned char)rgb[i] << 16 | (unsigned)(unsigned char)rgb[i + 1] << 8 | (unsigned char)rgb[i + 2];
  }
};

// The picture in the file; w and h 0 when it is not a whole P6 picture of 8-bit channels.
inline PpmPicture ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  PpmPicture p;
  in >> magic >> p.w >> p.h >> max;
  in.get();
  p.rgb.assign(std::istreambuf_iterator<char>(in), {});
  if (magic != "P6" || max != 255 || p.w <= 0 || p.h <= 0 || p.rgb.size() != 3u * p.w * p.h) p = PpmPicture{};
  return p;
}

}  // namespace qvtest

// A raster interpreter for the tests: it plays the image and rectangle commands of a printer
// stream onto a white 1-bit page, the way the printer would print them, so that a test can
// compare the printed page with the engine's own drawing of the same calls. Image data is
// decoded with the independent decoders of imagedecode.h.
//
// What it knows: the current point (X, Y), the clip area (caE, right and bottom exclusive),
// the draw object and raster operation (wfE), the background mode (owE), pen and brush
// selections of solid gray (spE: 0 percent white, anything else black), the bit-image
// compression (bcI), bit images (bi{I, plain or run-length), raster images in modes 4 and 5
// (brI / srI, r{I, erI), rectangles (rG, also in compact form), relative moves (H, V), the
// marked point (1mP marks it, 1;0cP goes back to it), downloaded glyphs (db{I downloads a
// bitmap under a number, or drops the number with no data; dbI prints the held bitmap at the
// current point; ibI gives the count of numbers) and the form feed. Anything else is skipped.
// Downloads and drops count on every page, since the printer keeps its glyphs across pages.
//
// Drawing: with a raster operation given (wfE), each dot of an image or rectangle becomes
// rop3(P, S, D) in the engine's polarity (1 white), with S the image dot (ink = 0) and P the
// brush. Without one, image ink takes the pen colour and, in background mode 2, the image's
// other dots turn white; a rectangle takes the brush colour.
//
// Brushes: a gray (spE kind 0, or in the gray space ccE: 255 white, anything else black) or a
// downloaded pattern (sp{E, selected by spE kind 1), whose ink is black and which repeats
// from the page's origin; a pattern's other dots turn white in background mode 2 only.
// Vector figures (the geometry of bytestream.h): a fill covers the dots inside its figures
// under its fill rule and those on their edges, vertices on dot centres, curves followed as
// short lines; a clip path (capG) limits every later drawing until 1cmE. A stroke (after the
// fill of a drawing that does both) paints the pen's shape over the figures as closed or open as
// the command carries them: polylines open, polygons and the fill form of the mixed figure
// closed, the stroke form and printer paths by their own closing. The shape covers the dots
// inside it and on its edge, painted once however often it overlaps itself: each segment a
// rectangle as wide as the pen; at each inner vertex (every vertex of a closed figure) the
// triangle to the vertex on the inner side and on the outer a bevel, a miter (within the miter
// limit, else a bevel) or an arc (always an arc inside a curve); at the ends of an open figure nothing (flat), half a square or
// half a disc; a figure of one point a disc under round caps, else nothing. The pen is the last
// lwG (width, cap 0 flat 1 round 2 square, join 1 round 2 bevel 3 miter), mlG (miter limit; 10
// before one) and dlG with lpG (the dash lengths in dots from each figure's start, each dash an
// open run with its caps, the last dash of a closed figure not joined to its first). Gray images
// (imagedecode.h) print opaque at the current point, levels of 128 and above white, over the
// image command's target size or else the image's own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct PrintedPage {
  int width = 0, height = 0;
  int stride = 0;              // bytes a row, rows top first, most significant bit leftmost
  std::vector<uint8_t> bits;   // 1 white, 0 black
  int images = 0;              // images painted
  int rects = 0;               // rectangles painted
  int fills = 0;               // filled figures of the vector commands painted
  int strokes = 0;             // drawings with a stroke painted
  int grays = 0;               // gray images painted
  int downloads = 0;           // glyphs downloaded (on this page)
  int drops = 0;               // numbers dropped (on this page)
  int printed = 0;             // held glyphs printed (on this page)
  long numbers = -1;           // the last count of download numbers announced (ibI), -1 none
  std::vector<long> downloadNumbers;  // numbers downloaded on this page, in order
  std::vector<std::string> problems;  // data that did not decode, commands out of order
  bool White(int x, int y) const { return (bits[(size_t)y * stride + x / 8] >> (7 - x % 8)) & 1; }
};

// Paints page `pageIndex` (0-based; pages end with a form feed) of a stream onto a white page
// of width x height dots, the pages before it played for the state they leave (clip, pen,
// brush, patterns, glyphs). Coordinates of the stream are dots of the printable area.
PrintedPage PaintStream(const std::string& stream, int width, int height, int pageIndex = 0);

// Dots where two pages of the same size differ beyond one dot at an edge: a dot of one colour on
// a with the other on b counts unless b has a's colour and a has b's within one dot of it, or it
// lies in a thin group of such dots (64 at most, no 2 x 2 square: the tip of a sharp wedge, which
// a fraction of a dot across moves along, or the hairline of a spike thinner than a dot). "first"
// is the top dot of the first group counted.
size_t CountDifferencesBeyondEdges(const PrintedPage& a, const PrintedPage& b, std::string* first = nullptr);

// Dots where two pages of the same size differ, and the first of them as "x,y".
size_t CountDifferences(const PrintedPage& a, const uint8_t* bits, int stride, std::string* first = nullptr);

}  // namespace qvtest

// printhost: the drawing calls of a page script played on a printer's device context as GDI
// plays an application's calls: the state lines make a pen, a brush, a mix, a fill mode, a
// background and a clip, and each drawing line becomes the engine's path, line, image or
// text call with them.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/script.h"
#include "platform/engine/dc.h"

namespace host {

class Playback {
 public:
  explicit Playback(QvDC* dc);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // The device context after a reset (the state of the calls stays).
  void SetDC(QvDC* dc);
  // Plays one call of a page. A state line changes the state; a drawing line draws. False
  // with "line N: why" when the engine or the driver fails it or a file cannot be used.
  bool Play(const ScriptCall& call, std::string& error);
  // The storage of a polyline, polygon or bezier line's n points (x and y by turns): the
  // engine's path of the call, made in place for Play of the call that follows with them
  // handed; NULL for another call or without memory (the points then stay in the call).
  int32_t* PointStorage(const ScriptCall& call, size_t n);
  // A path block's lines read into the engine's path of its call (ScriptSink's path and
  // figure): false for a call that is no path block or without memory.
  bool BeginFigures(const ScriptCall& call, size_t most);
  int32_t* FigureStorage(uint8_t type, size_t n);
  // Calls that print other than the script asks, "line N: why" (once a face).
  const std::vector<std::string>& Warnings() const;

 private:
  bool PlayImage(const ScriptCall& call, std::string& error);
  bool PlayText(const ScriptCall& call, std::string& error);
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace host

// Models an image adds to the kernel board (mapped on its bus, wired to its
// interrupt controller) for as long as the extension lives: an image's
// runner creates it right after the board and drops it before the board.
#pragma once

namespace sim {

class BoardExtension {
 public:
  virtual ~BoardExtension() = default;
};

}  // namespace sim

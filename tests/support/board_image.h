// The board-data image the tests start the MAC hardware abstraction with:
// the host-side builder's default board (host/bdf/bdf_image.h), one buffer
// per test process that a test may edit before the start (and refresh with
// host::bdf::refresh_checksum).
#pragma once
#include <cstdint>
#include <vector>

#include "host/bdf/bdf_image.h"

namespace test_board {
inline std::vector<uint8_t>& image() {
  static std::vector<uint8_t> img = host::bdf::default_image();
  return img;
}
inline uint8_t* data() { return image().data(); }
// Puts the default board back, for a fixture that starts from it whatever
// an earlier test of the process edited.
inline void reset() { image() = host::bdf::default_image(); }
}  // namespace test_board

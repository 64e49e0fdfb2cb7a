// Fuzz target of the offload manager's data-frame classifier: any frame in
// any input format, with or without a transmitter peer. The classifier
// must stay inside the frame, return exactly one classifier bit, and keep
// every offset it records within the frame.
//
// Input:
//   byte 0      input format (modulo 4: format 3 must be refused with 1)
//   byte 1      bit 0: a transmitter peer is given
//   then        the frame (an exact-size heap copy)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wal/core/obj/wal_peer.h"
#include "wlan/offload/offldmgr_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const uint32_t fmt = data[0] % 4;
  static wal_peer peer;
  wal_peer* p = (data[1] & 1) ? &peer : nullptr;
  const uint32_t len = (uint32_t)(size - 2);
  uint8_t* f = (uint8_t*)std::malloc(len ? len : 1);
  if (len) std::memcpy(f, data + 2, len);
  offldmgr_classify_rec r;
  const uint32_t bit = _offldmgr_classify_frame(0, p, f, len, &r, fmt);
  const uint32_t known = 1u | 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 1024 | 4096;
  if (!bit || (bit & (bit - 1)) || !(bit & known)) {
    std::fprintf(stderr, "classifier returned %#x\n", bit);
    std::abort();
  }
  if (fmt == 3 && bit != 1) std::abort();
  if (r.transport_parsed && r.payload_flag && r.payload_off > len + 60) std::abort();
  if ((r.link_flags & 0x10) && r.link_len > len) std::abort();
  std::free(f);
  return 0;
}

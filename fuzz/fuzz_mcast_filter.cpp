// Fuzz target of the multicast address filter: a series of list commands
// with any operation, count and array bytes for any of four vdevs, then
// frames of any bytes through the match. No input may read outside the
// command's array or the frame.
//
// Input, steps of:
//   byte 0      bit 7: a frame to match (else a list command); bits 0-1 the vdev
//   commands:   byte 1 operation, byte 2 count, byte 3 array bytes, then them
//   frames:     byte 1 length, bit 2 of byte 0 the unicast-match flag, then the frame
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wlan/offload/wlan_mcast_filter_offload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wlan_mcast_filter_entry entries[40];
  wlan_mcast_filter_table t;
  wlan_mcast_filter_table_init(&t, entries, 40);
  for (int step = 0; step < 64 && size >= 2; ++step) {
    const uint8_t head = data[0];
    const uint8_t vdev = head & 3;
    if (head & 0x80) {
      const uint32_t len = data[1] <= size - 2 ? data[1] : (uint32_t)(size - 2);
      uint8_t* f = (uint8_t*)std::malloc(len ? len : 1);
      if (len) std::memcpy(f, data + 2, len);
      (void)wlan_vdev_mcast_match(&t, vdev, f, len, head & 4);
      std::free(f);
      data += 2 + len, size -= 2 + len;
    } else {
      if (size < 4) break;
      const uint32_t n = data[3] <= size - 4 ? data[3] : (uint32_t)(size - 4);
      uint8_t* a = (uint8_t*)std::malloc(n ? n : 1);
      if (n) std::memcpy(a, data + 4, n);
      (void)wlan_mcast_filter_apply_list(&t, vdev, data[1], data[2], n ? a : nullptr, n);
      std::free(a);
      data += 4 + n, size -= 4 + n;
    }
    for (uint8_t v = 0; v < 4; ++v)
      if (wlan_mcast_filter_vdev_count(&t, v) > t.count) std::abort();
  }
  return 0;
}

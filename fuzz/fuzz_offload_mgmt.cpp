// Fuzz target of the offload manager's management path: any frame with any
// receive status through thread message 1's handler checks and the client
// walk (clients on beacons, action frames and the fallback), then, for a
// frame the clients did not consume, the host filter (no vdev, no WMI
// service: its decision only). Neither may crash nor read outside the
// frame, and the walk's result must be a defined verdict combination.
//
// Input:
//   byte 0      receive status flags (bits 0-1)
//   byte 1      receive status byte 67
//   byte 2      bits 0-1: the verdict of the beacon client (0, 1, 2 or 4)
//   byte 3      bits 0-1: the verdict of the action client
//   then        the frame (an exact-size heap copy)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_mgmt_rx_host.h"

namespace {
const uint32_t kVerdicts[4] = {0, 1, 2, 4};
uint32_t g_v[2];
uint32_t beacon_client(void*, wal_peer*, offldmgr_mgmt_buf* b) {
  if (b->len) (void)b->frame[b->len - 1];
  return g_v[0];
}
uint32_t action_client(void*, wal_peer*, offldmgr_mgmt_buf* b) {
  if (b->len) (void)b->frame[0];
  return g_v[1];
}
uint32_t fallback(void*, wal_peer*, offldmgr_mgmt_buf*) { return 1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    sim::fatal_set_test_mode(true);
    test_boot::arenas_setup();
    _offldmgr_init(nullptr);
    (void)_offldmgr_register_nondata_offload(1, beacon_client, nullptr, 0x300);
    (void)_offldmgr_register_nondata_offload(11, action_client, nullptr, 0x4000);
    (void)_offldmgr_register_nondata_offload(33, fallback, nullptr, 0xffffff);
  }
  if (size < 4 || size > 4096) return 0;
  g_v[0] = kVerdicts[data[2] & 3];
  g_v[1] = kVerdicts[data[3] & 3];
  const uint32_t len = (uint32_t)(size - 4);
  uint8_t* f = (uint8_t*)std::malloc(len ? len : 1);
  if (len) std::memcpy(f, data + 4, len);
  uint64_t pdev_word = 0;
  offldmgr_mgmt_buf b = {f, len, 2412, 40, (uint32_t)(data[0] & 3), data[1]};
  const uint32_t r = _offldmgr_non_data_handler(nullptr, reinterpret_cast<wal_pdev*>(&pdev_word), &b, 0, 0);
  if (r & ~7u) {
    std::fprintf(stderr, "undefined result %#x\n", r);
    std::abort();
  }
  if (r != OFFLDMGR_CONSUMED && _wlan_mgmt_rx_frame_handler(nullptr, nullptr, &b) == 0) {
    std::fprintf(stderr, "a frame went up without a WMI service\n");
    std::abort();
  }
  std::free(f);
  return 0;
}

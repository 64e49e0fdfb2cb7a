// Fuzz target of the TWT frames an access point sends a station: setup,
// information and teardown actions (and whatever else arrives as an action
// frame) through management client 28, one frame after another, so that
// sessions are created, suspended, resumed and torn down by the air alone.
// Nothing may assert or read past a frame.
//
// Input:
//   byte 0      bit 0 host-driven mode, bit 1 the next setup answers the
//               last token, bits 2-7 the last dialog token sent (+ 64)
//   then        frames: a length byte n, then n bytes of action body
//               (category on); the 24-byte header and the 4-byte frame
//               check sequence are added, bit 7 of n marks it protected
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_offload_station.h"
#include "wlan/power/wlan_twt.h"

namespace {

wlan_sta_twt_ctx* twt_boot() {
  static wlan_sta_twt_ctx* c = nullptr;
  if (c) return c;
  wlan_dev* dev = fuzz_station::boot();
  if (!dev || !wlan_twt_module_init(dev)) return nullptr;
  // No host end here: the completion events stay suppressed (unit-test
  // module 77's switch); everything else runs as with a host.
  wlan_twt_get_module()->flags |= WLAN_TWT_MOD_SUPPRESS;
  wlan_sta_twt_vdev_init(dev->vdevs[0]);
  c = wlan_sta_twt_ctx_of(dev->vdevs[0]);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wlan_sta_twt_ctx* c = twt_boot();
  if (!c || size < 1 || size > 4096) return 0;
  // A fresh context for every input: no sessions, usable TWT.
  wlan_sta_twt_delete_all_sessions(c);
  wlan_twt_dialog_reset(c);
  c->flags = (uint16_t)(WLAN_TWT_F_USABLE | WLAN_TWT_F_AP_RESPONDER | ((data[0] & 1) ? WLAN_TWT_F_HOST : 0));
  c->last_token = (uint8_t)(WLAN_TWT_TOKEN_FIRST + (data[0] >> 2));
  c->suspend_reasons = 0;
  if (data[0] & 2) c->map[0] = {7, c->last_token};
  wlan_vdev* v = c->vdev;
  size_t at = 1;
  while (at < size) {
    const uint32_t n = data[at] & 0x7f;
    const bool prot = (data[at] & 0x80) != 0;
    ++at;
    const uint32_t take = at + n <= size ? n : (uint32_t)(size - at);
    std::vector<uint8_t> f = {0xd0, (uint8_t)(prot ? 0x40 : 0x00), 0, 0};
    f.insert(f.end(), v->mac_addr, v->mac_addr + 6);
    f.insert(f.end(), fuzz_station::kAp, fuzz_station::kAp + 6);
    f.insert(f.end(), fuzz_station::kAp, fuzz_station::kAp + 6);
    f.insert(f.end(), {0x10, 0x00});
    f.insert(f.end(), data + at, data + at + take);
    f.insert(f.end(), {0, 0, 0, 0});
    at += take;
    // An exact-size heap copy: a read past the frame is caught.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(f.size()));
    std::memcpy(copy, f.data(), f.size());
    offldmgr_mgmt_buf b = {copy, (uint32_t)f.size(), 5180, 40, 0, 0};
    (void)wlan_twt_offld_handler(nullptr, nullptr, &b);
    std::free(copy);
  }
  return 0;
}

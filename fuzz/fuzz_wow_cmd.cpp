// Fuzz target of the wake-on-WLAN commands and the suspended host's
// management client: wake-pattern add and delete (0x13001, 0x13002), the
// NAT-T keepalive drop (0x500f), the action wake filter (0x13011), the
// suspend (0x13004) and the wake-up indication (0x13005) with any words and
// array sizes, interleaved with management frames of any bytes through
// client 33. Nothing may read outside the command's
// structures and arrays or the frame; a verdict is 1 or 2.
//
// Input, steps of:
//   byte 0      bits 0-2 the step (0 add, 1 delete, 2 keepalive, 3 action
//               filter, 4 and 5 a frame, 6 suspend, 7 wake-up); bits 3-7 a count
//   commands:   then the fixed words (vdev id from the low bits) and the
//               array bytes, as far as the input goes
//   frames:     byte 1 the length, then the frame
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_offload_station.h"
#include "tests/support/wow_cmds.h"
#include "hostif/wmi/wmi_wire.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/wlan_mcast_filter_offload.h"
#include "wlan/offload/wlan_wow.h"
#include "wlan/offload/wlan_wow_mgmt.h"

namespace {

struct reader {
  const uint8_t* p;
  size_t n;
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4 && n; ++i, ++p, --n) v |= (uint32_t)*p << (8 * i);
    return v;
  }
  void fill(uint8_t* out, size_t len) {
    if (!len) return;
    const size_t k = len < n ? len : n;
    std::memcpy(out, p, k);
    std::memset(out + k, 0, len - k);
    p += k, n -= k;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  wlan_dev* dev = fuzz_station::boot();
  if (!dev) return 0;
  if (!ready) {
    // WMI up: the wake-up indication answers with its event.
    if (!fuzz_station::wmi_up()) std::abort();
    wlan_wow_mgmt_vdev_init(dev->vdevs[0]);
    wlan_wow_mgmt_vdev_init(dev->vdevs[1]);
    if (wlan_wow_mgmt_notif_handler(dev, 0) != 0) std::abort();
    ready = true;
  }
  if (!wow_pdev_ctx_get()) {
    // The host enables every wake event of the station (0x13003), once.
    (void)_wow_pdev_init(dev);
    wow_cmds::Events(~0ull);
  }
  // Every input starts with the host awake (its wake-up indication when
  // the last input left it asleep).
  wow_cmds::Resume();
  reader r = {data, size};
  for (int step = 0; step < 32 && r.n >= 2; ++step) {
    const uint8_t head = *r.p++;
    --r.n;
    const uint32_t kind = head & 7, count = head >> 3;
    wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
    uint32_t fixed[16] = {};
    std::vector<uint8_t> arr;
    std::vector<uint32_t> words;
    fixed[0] = 1u << 16;  // a header: the handlers read the words behind it
    if (kind < 4 || kind == 6) {
      for (uint32_t i = 1; i < 11; ++i) fixed[i] = r.u32();
      fixed[1] &= 3;  // vdev ids 0 to 3: two vdevs, two without one
    }
    e[0] = {fixed, 1, 0};
    switch (kind) {
      case 0:
        arr.resize((size_t)(count & 1) * WOW_BITMAP_PATTERN_BYTES);
        r.fill(arr.data(), arr.size());
        e[1] = {arr.empty() ? nullptr : arr.data(), (uint32_t)(count & 1), 0};
        words.resize(count >> 1);
        for (uint32_t& w : words) w = r.u32() & 0xffff;
        e[5] = {words.empty() ? nullptr : words.data(), (uint32_t)words.size(), 0};
        wow_add_wake_pattern_cmd_handler(e);
        break;
      case 1:
        wow_del_wake_pattern_cmd_handler(e);
        break;
      case 2:
        wow_set_natt_keepalive_filter_cmd(e);
        break;
      case 3:
        words.resize(count ? WOW_ACTION_WORDS - 1 + (count & 1) : 0);
        for (uint32_t& w : words) w = r.u32();
        e[1] = {words.empty() ? nullptr : words.data(), (uint32_t)words.size(), 0};
        _wow_action_wake_filter_cmd_handler(nullptr, WMI_WOW_ACTION_WAKE_FILTER_CMDID, e, 0);
        break;
      case 6:
        _wow_wmi_dispatch(nullptr, WMI_WOW_ENABLE_CMDID, e, 0);
        break;
      case 7:
        _wow_wmi_dispatch(nullptr, WMI_WOW_HOSTWAKEUP_FROM_SLEEP_CMDID, e, 0);
        break;
      default: {
        if (!r.n) break;
        const uint32_t len = *r.p < r.n ? *r.p : (uint32_t)r.n - 1;
        ++r.p, --r.n;
        uint8_t* f = (uint8_t*)std::malloc(len ? len : 1);
        r.fill(f, len);
        offldmgr_mgmt_buf b = {f, len, 2412, 50, 0, 0};
        const uint32_t v = wow_can_deliver_mgmt_tohost(dev, nullptr, &b);
        std::free(f);
        if (v != WOW_MGMT_DROP && v != WOW_MGMT_WOKE) std::abort();
        break;
      }
    }
  }
  if (wow_data_get_ctx()->stored > wow_data_pattern_slots(0)) std::abort();
  return 0;
}

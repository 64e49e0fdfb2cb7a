// Fuzz target of the station power-save record's receive filters: any
// sequence of the engine's record changes and received frames with arbitrary
// frame control, QoS control, sequence word and flags. No input may end in an
// assert or a sanitizer finding, and the record's mode stays one of 0 to 2.
//
// Input, a series of 12-byte steps (at most 128):
//   byte 0      low 4 bits: 0 downlink filter, 1 TDLS filter, 2 power save,
//               3 U-APSD masks, 4 data hint, 5 kpower, 6 doze, 7 TWT period,
//               8 filter mode, 9 host enable; bit 4 its on/off value
//   bytes 1-2   frame control (little-endian); bytes 3-4 QoS control
//   bytes 5-6   the masks (step 3) or the mode (step 8)
//   byte 7      flags: bit 0 marked, 1 retry, 2 queued, 3 descriptor flag, 4 TID 17 paused
//   bytes 8-11  time (ms)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wal/core/obj/wal_vdev.h"
#include "wlan/power/wal/wal_powersave_sta.h"

namespace {
constexpr size_t kStep = 12, kMaxSteps = 128;
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wal_vdev vdev;
  static wal_ps_sta_record rec;
  memset(&rec, 0, sizeof rec);
  rec.vdev = &vdev;
  vdev.ps_sta = &rec;
  for (size_t i = 0; i + kStep <= size && i / kStep < kMaxSteps; i += kStep) {
    const uint8_t* s = data + i;
    const uint32_t on = (s[0] >> 4) & 1, flags = s[7];
    const uint64_t now = le32(s + 8);
    switch (s[0] & 0xf) {
      case 0: {
        wal_ps_sta_rx rx{};
        rx.fc = le16(s + 1);
        rx.qos = le16(s + 3);
        rx.seq = le16(s + 5);
        rx.marked = flags & 1;
        rx.retry = (flags >> 1) & 1;
        rx.peer_queued = (flags >> 2) & 1;
        rx.now_ms = now;
        if (wal_ps_sta_rx_filter(&rec, &rx) > WAL_PS_STA_RX_TWT_END) abort();
        break;
      }
      case 1: {
        wal_ps_sta_desc d{};
        d.fc = le16(s + 1);
        d.qos = le16(s + 3);
        d.desc_flag = (flags >> 3) & 1;
        d.tid17_paused = (flags >> 4) & 1;
        uint32_t mode = 0;
        if (wal_ps_sta_tdls_rx_filter(&rec, &d, &mode) && mode > WAL_PS_STA_MODE_SLEEP) abort();
        break;
      }
      case 2: wal_ps_sta_set_ps(&vdev, on); break;
      case 3: wal_ps_sta_set_uapsd_masks(&vdev, s[5], s[6]); break;
      case 4: wal_ps_sta_set_data_hint(&vdev, on); break;
      case 5: wal_ps_sta_set_kpower(&vdev, on); break;
      case 6: wal_ps_sta_set_doze(&vdev, on, now); break;
      case 7: wal_ps_sta_set_twt_sp(&vdev, on); break;
      case 8: wal_ps_sta_set_filter_mode(&vdev, le16(s + 5)); break;
      case 9: wal_ps_sta_set_host_enable(&vdev, on); break;
      default: break;
    }
    if (rec.filter_mode > WAL_PS_STA_MODE_SLEEP) abort();
  }
  vdev.ps_sta = nullptr;
  return 0;
}

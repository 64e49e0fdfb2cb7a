// Fuzz target of the GTK rekey offload: the host's 0x19001 (fixed keys or
// one record of the array with any KEK length, any flags) and then EAPOL
// frames from the access point through the offload's data client, each
// answered by the M2 timer as its timebase would run it. Lengths, key
// versions, descriptor types, key information and key data are the input's:
// nothing may read outside the frame, every verdict keeps to the
// data-client convention, and no context may outlive its disable.
//
// Input:
//   byte 0      bits 0-1 vdev id of the command and the frames, bit 2
//               forward-all, bit 3 the keys in a record of the array, bit 4 a
//               status request after the frames, bit 5 the frames as given
//               (else behind an Ethernet header of type 0x888E)
//   byte 1      the vdev's group cipher code
//   byte 2      the record's KEK length
//   bytes 3-10  the replay counter the host gives
//   then        frames, each a 2-byte big-endian length and its bytes (as far
//               as the input goes), at most 12
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_offload_station.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "os/wlan_data.h"
#include "wlan/offload/wlan_gtk_offload.h"

namespace {

constexpr uint32_t kGtkCmd = 0x19001, kMaxFrames = 12, kVdevs = 4;

void command(uint32_t vdev_id, uint32_t op, bool record, uint32_t kek_len, const uint8_t* replay) {
  uint8_t fixed[52] = {};
  const uint32_t hdr = 91u << 16 | 48, flags = op << 24;
  std::memcpy(fixed, &hdr, 4);
  std::memcpy(fixed + 4, &vdev_id, 4);
  std::memcpy(fixed + 8, &flags, 4);
  for (int i = 0; i < 32; ++i) fixed[12 + i] = (uint8_t)(0x80 + i);
  std::memcpy(fixed + 44, replay, 8);
  uint8_t rec[104] = {};
  std::memcpy(rec + 4, &vdev_id, 4);
  std::memcpy(rec + 8, &flags, 4);
  std::memcpy(rec + 12, &kek_len, 4);
  for (int i = 0; i < 80; ++i) rec[16 + i] = (uint8_t)(0x80 + i);
  std::memcpy(rec + 96, replay, 8);
  wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
  e[0] = {fixed, 1, 0};
  if (record) e[1] = {rec, 1, 0};
  _gtk_offload_dispatch_wmi_cmd(nullptr, kGtkCmd, e, 0);
}

void fire_m2(uint32_t vdev_id) {
  gtk_offload_vdev_ctx* c = gtk_offload_ctx_of(vdev_id);
  if (!c || c->m2_timer.next == CMNOS_TIMER_NOT_ARMED) return;
  (void)cmnos_timer_disarm(&c->m2_timer);
  _gtk_offload_deferred_m2_callback(&c->m2_timer, c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 11 || size > 4096) return 0;
  wlan_dev* dev = fuzz_station::boot();
  if (!dev) return 0;
  static bool ready = false;
  if (!ready) {
    // WMI up: the status and rekey-failure events go out.
    if (!fuzz_station::wmi_up()) return 0;
    if (!wlan_gtk_offload_init(dev, 2)) return 0;
    ready = true;
  }
  const uint32_t vdev_id = data[0] & 3;
  const bool fwd_all = data[0] & 4, record = data[0] & 8, raw = data[0] & 0x20;
  dev->vdevs[0]->group_cipher = data[1];
  command(vdev_id, GTK_OFLD_CMD_ENABLE, record, data[2], data + 3);

  size_t at = 11;
  for (uint32_t n = 0; n < kMaxFrames && at + 2 <= size; ++n) {
    size_t len = (size_t)data[at] << 8 | data[at + 1];
    at += 2;
    if (len > size - at) len = size - at;
    std::vector<uint8_t> frame;
    if (!raw) {
      frame.insert(frame.end(), fuzz_station::kOwn, fuzz_station::kOwn + 6);
      frame.insert(frame.end(), fuzz_station::kAp, fuzz_station::kAp + 6);
      frame.push_back(0x88);
      frame.push_back(0x8e);
    }
    frame.insert(frame.end(), data + at, data + at + len);
    at += len;
    // The frame in a buffer of its own size, so that a read past it is seen.
    const uint32_t flen = (uint32_t)frame.size();
    uint8_t* f = (uint8_t*)std::malloc(flen ? flen : 1);
    if (flen) std::memcpy(f, frame.data(), flen);
    offldmgr_classify_rec rec;
    _offldmgr_classify_frame(vdev_id, nullptr, f, flen, &rec, 2);
    rec.fwd_all = fwd_all;
    const uint32_t r = _gtk_offload_rx_eapol(nullptr, vdev_id, 0, 0, f, flen, &rec);
    if (r != OFFLDMGR_NOT_MINE && r != OFFLDMGR_CONSUMED && r != OFFLDMGR_PASS_WAKE) std::abort();
    std::free(f);
    fire_m2(vdev_id);
    if (const gtk_offload_vdev_ctx* c = gtk_offload_ctx_of(vdev_id)) {
      if (c->gtk_len > GTK_OFLD_KEY_MAX || c->igtk_len > GTK_OFLD_KEY_MAX || c->kek_len > GTK_OFLD_KEK_MAX)
        std::abort();
    }
  }
  if (data[0] & 0x10) command(vdev_id, GTK_OFLD_CMD_STATUS, false, 16, data + 3);
  // Every context goes, with its timer and any message 2 still pending.
  for (uint32_t v = 0; v < kVdevs; ++v) command(v, GTK_OFLD_CMD_DISABLE, false, 16, data + 3);
  for (uint32_t v = 0; v < kVdevs; ++v)
    if (gtk_offload_ctx_of(v)) std::abort();
  return 0;
}

// Fuzz target of the block-acknowledgement command group 0x8001 to 0x8006
// (wlan_ba_cmd_handler). The device is created and taken through WMI init
// once, with an access point vdev started on a channel and three associated
// QoS peers able to aggregate, so that inputs get past the peer lookup and
// its readiness checks; then each input is a sequence of commands:
//   per command: byte 0 the command (0x8001 + n % 6), byte 1 bits 0-1 the
//   peer (one of the three, or bit 1 set with bit 0: the address from the
//   input's next six bytes), bit 2 the vdev id from the next byte instead of
//   the access point's, bits 4-7 the count of further words (0 to 15,
//   little-endian, from the input).
// TIDs, directions, reasons and vdev ids are arbitrary; none may end in an
// assert or a sanitizer finding (the firmware runs on the fuzzer's thread, a
// fatal error aborts).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/device/wlan_peer_api.h"

namespace {

constexpr uint32_t kFirstCmd = 0x8001, kCmds = 6;
constexpr uint32_t kFirstTag = 160;  // 0x8001 to 0x8006 take 160 to 165
constexpr uint32_t kApVdev = 1, kPeers = 3;
// Peer assoc flags: authorised, QoS, HT, VHT.
constexpr uint32_t kAssocFlags = 0x1 | 0x2 | 0x1000 | 0x2000000;
constexpr uint32_t kPeerParamAuthorize = 3;
uint8_t g_peer[kPeers][6];

void send(const std::vector<uint8_t>& cmd) { fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4); }

void boot() {
  wlan_dev* d = fuzz_wmi::start_device();
  if (fuzz_wmi::in_place()) {  // the firmware's own start does this in the threaded mode
    wlan_buf_init(d->mac_count);
    _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
    _WMI_RegisterDispatchTable(&wlan_peer_dispatch_table);
    _WMI_RegisterDispatchTable(&wmi_ba_dispatch_table);
  }
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  init.cfg.set(wmi_host::kCfgVdevs, 3);
  fuzz_wmi::init_device(d, init);
  const uint8_t sta[6] = {0x02, 0, 0, 0, 0, 0x40}, ap[6] = {0x02, 0, 0, 0, 0, 0x41};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, sta));
  send(wmi_host::build_vdev_create(kApVdev, wmi_host::kVdevAp, 0, ap));
  wmi_host::VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 5180;
  send(wmi_host::build_vdev_start(kApVdev, s));
  for (uint32_t i = 0; i < kPeers; ++i) {
    const uint8_t mac[6] = {0x02, 0x06, 0, 0, 0, (uint8_t)(0x50 + i)};
    std::memcpy(g_peer[i], mac, 6);
    send(wmi_host::build_peer_create(kApVdev, mac, wmi_host::kPeerSta));
    wmi_host::PeerAssoc a;
    a.vdev = kApVdev;
    std::memcpy(a.mac, mac, 6);
    a.aid = i + 1;
    a.flags = kAssocFlags;
    a.ht_rates = {0, 1, 2, 3, 4, 5, 6, 7};
    send(wmi_host::build_peer_assoc(a));
    send(wmi_host::build_peer_set_param(kApVdev, mac, kPeerParamAuthorize, 1));
  }
}

uint32_t word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_wmi_ba", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  while (size >= 2) {
    const uint32_t which = data[0] % kCmds;
    const uint8_t ctl = data[1];
    data += 2, size -= 2;
    uint8_t mac[6];
    if ((ctl & 3) == 3) {
      if (size < 6) return 0;
      std::memcpy(mac, data, 6);
      data += 6, size -= 6;
    } else {
      std::memcpy(mac, g_peer[ctl & 3], 6);
    }
    uint32_t vdev = kApVdev;
    if (ctl & 4) {
      if (size < 1) return 0;
      vdev = data[0];
      data += 1, size -= 1;
    }
    std::vector<uint32_t> words = {vdev, word(mac), (uint32_t)(mac[4] | mac[5] << 8)};
    for (uint32_t k = 0; k < (uint32_t)(ctl >> 4) && size >= 4; ++k, data += 4, size -= 4) words.push_back(word(data));
    std::vector<uint8_t> tlv(4 + 4 * words.size());
    const uint32_t hdr = (kFirstTag + which) << 16 | (uint32_t)(4 * words.size());
    std::memcpy(tlv.data(), &hdr, 4);
    std::memcpy(tlv.data() + 4, words.data(), 4 * words.size());
    // The group's table is bound to "WLAN BE": threaded, the command goes
    // there over HTC; in place, where that thread does not run, the TLVs
    // are checked as the dispatcher checks them and the handler runs here.
    if (fuzz_wmi::threaded()) {
      fuzz_wmi::dispatch(kFirstCmd + which, tlv.data(), tlv.size());
      continue;
    }
    std::vector<uint8_t> buf(WMITLV_PAD_ROOM);
    std::memcpy(buf.data(), tlv.data(), tlv.size());
    wmitlv_array_entry* arr = nullptr;
    if (wmitlv_check_and_pad_tlvs(buf.data(), (uint32_t)tlv.size(), kFirstCmd + which, &arr) == 0)
      wlan_ba_cmd_handler(nullptr, kFirstCmd + which, arr, (uint32_t)tlv.size());
  }
  fuzz_wmi::settle();
  return 0;
}

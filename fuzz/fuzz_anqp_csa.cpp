// Fuzz target of the ANQP offload and the channel-switch offload: any
// credentials, then any received management frame through the ANQP client
// (after a fixed interworking beacon of the frame's BSSID that opens a GAS
// session, when asked) and through the channel-switch client of a station
// whose access point is the frame's transmitter. No read may leave the frame
// or the elements and lists it carries, and the verdicts keep to the
// management-client conventions.
//
// Input:
//   byte 0      bit 0 open a GAS session first, bit 1 the host sleeps, bit 2 wake event 25
//   byte 1      where the credential bytes go: 0 or 3 the realm, 1 the identifiers, 2 the PLMN
//   byte 2      the number of credential bytes that follow
//   then        the frame (FCS included)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_offload_station.h"
#include "tests/support/wow_cmds.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_wire.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/wlan_anqp_offload.h"
#include "wlan/offload/wlan_csa_offload.h"

namespace {

wlan_anqp_ctx* anqp_boot(wlan_dev* dev) {
  static wlan_anqp_ctx* c = nullptr;
  static wlan_vdev_chan chan;
  if (c) return c;
  if (!fuzz_station::wmi_up()) return nullptr;
  if (wlan_anqp_offload_init(dev) != 0) return nullptr;
  c = wlan_anqp_get_ctx();
  // The station's channel record and its channel-switch context, enabled and up.
  wlan_vdev* v = dev->vdevs[0];
  std::memset(&chan, 0, sizeof chan);
  chan.mhz = 2412;
  chan.bintval = 100;
  std::memcpy(chan.bssid, fuzz_station::kAp, 6);
  v->chan = &chan;
  if (wlan_csa_offload_init(dev, 2) != 0) return nullptr;
  wlan_csa_offload_vdev_attach(v);
  uint32_t en[3] = {0x92u << 16 | 8, 0, 1};
  wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
  e[0] = {en, 1, 0};
  wlan_csa_offload_wmi_handler(nullptr, 0x1a001, e, 0);
  wlan_vdev_event up = {WLAN_VDEV_EV_UP, 0, 0};
  wlan_vdev_deliver_notif(v, &up);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  wlan_dev* dev = fuzz_station::boot();
  if (!dev) return 0;
  wlan_anqp_ctx* c = anqp_boot(dev);
  if (!c) return 0;
  if (!wow_pdev_ctx_get()) (void)_wow_pdev_init(dev);
  // The host's wake events (0x13003) and its sleep: a fresh suspend
  // (0x13004) or awake (0x13005), as the input says.
  wow_cmds::Events((data[0] & 4) ? 1ull << 25 : 0);
  wow_cmds::HostTo((data[0] & 2) ? 1 : 0);
  if (wow_cmds::HostState() != ((data[0] & 2) ? 1u : 0u)) std::abort();

  // 0x18003 with slot id 1 and the input's credential bytes at the realm,
  // the identifiers or the PLMN.
  if (size < 3) return 0;
  std::vector<uint8_t> cfg(352, 0);
  const uint32_t hdr = WMITLV_TAG_ANQP_OFFLOAD_CONFIG_CMD << 16 | 348, slot = 1;
  std::memcpy(&cfg[0], &hdr, 4);
  std::memcpy(&cfg[4], &slot, 4);
  static const size_t kRegion[4] = {12, 268, 348, 12};
  size_t at = 3;
  for (size_t i = kRegion[data[1] & 3], n = 0; i < 351 && n < data[2] && at < size; ++i, ++n) cfg[i] = data[at++];
  wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
  e[0] = {cfg.data(), 1, 0};
  wlan_anqp_offload_wmi_handler(nullptr, WMI_ANQP_OFFLOAD_CONFIG_CMDID, e, 348);

  const uint32_t len = (uint32_t)(size - at);
  uint8_t* f = (uint8_t*)std::malloc(len ? len : 1);
  if (len) std::memcpy(f, data + at, len);
  if ((data[0] & 1) && len >= 24) {
    // The frame's BSSID offers interworking: a session opens for it.
    uint8_t b[48] = {0x80};
    std::memcpy(b + 10, f + 16, 6);
    std::memcpy(b + 16, f + 16, 6);
    const uint8_t ie[] = {107, 1, 0x10, 108, 2, 0, 0};
    std::memcpy(b + 36, ie, sizeof ie);
    offldmgr_mgmt_buf mb = {b, 36 + sizeof ie + 4, 2412, 40, 0, 0};
    (void)wlan_anqp_mgmt_handler(c, nullptr, &mb);
  }
  offldmgr_mgmt_buf mb = {f, len, 2412, 40, 0, 0};
  const uint32_t v = wlan_anqp_mgmt_handler(c, nullptr, &mb);
  if (v > 2) std::abort();
  if (wlan_csa_offload_mgmt_handler(dev, nullptr, &mb) != 0) std::abort();
  if (c->session.in_progress && c->session.state != WLAN_ANQP_SESSION_INITIAL &&
      c->session.state != WLAN_ANQP_SESSION_COMEBACK)
    std::abort();
  wlan_anqp_timer_cb(&c->timer, c);
  std::free(f);
  // The channel-switch context starts the next input idle.
  if (wlan_csa_offload_ctx* k = wlan_csa_offload_ctx_of(dev->vdevs[0])) {
    (void)cmnos_timer_disarm(&k->switch_timer);
    (void)cmnos_timer_disarm(&k->flush_timer);
    k->state = WLAN_CSA_ST_IDLE;
    k->paused = 0;
  }
  return 0;
}

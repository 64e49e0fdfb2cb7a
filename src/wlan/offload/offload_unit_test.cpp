// The offload unit-test command (see offload_unit_test.h). Only the entries
// of the features this firmware has are routed; the others are logged.
#include "wlan/offload/offload_unit_test.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/offload/bpf_offload.h"
#include "wlan/offload/wlan_bcn_fwd.h"
#include "wlan/offload/wlan_quiet_ie_ap.h"
#include "wlan/offload/wlan_quiet_ie_sta.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
enum : uint32_t {
  SUB_SHIFT = 16,
  ARGS_MAX = 16,
  UT_MODE_OFF = 0, UT_MODE_MCAST4 = 1, UT_MODE_MCAST6 = 2, UT_MODE_UCAST_ICMP = 3, UT_MODE_BCAST_ARP = 4,
  ETH_ARP = 0x0806, ETH_IPV4 = 0x0800, IP_PROTO_ICMP = 1,
  VERDICT_DROP = 1, VERDICT_PASS = 2,
  DATA_CLIENT_KIND = 2,
};
WLAN_BSS uint32_t g_wow_ut_mode;

bool dst_is(const uint8_t* f, const uint8_t (&mac)[6]) { return memcmp(f, mac, 6) == 0; }
}  // namespace

uint32_t wow_ut_rx_filter_mode(void) { return g_wow_ut_mode; }

void wow_ut_rx_filter_set(wlan_dev* dev, const uint32_t* args, uint32_t vdev_id) {
  g_wow_ut_mode = args[0];
  if (vdev_id >= 32 || !offldmgr_get_ctx()) return;
  if (g_wow_ut_mode == UT_MODE_OFF) {
    _offldmgr_deregister_data_offload(WOW_UT_RX_FILTER_SLOT, vdev_id);
    WLAN_MSG(MSG_LEGACY_HIGH, "wow ut: rx filter of vdev %u off", vdev_id);
    return;
  }
  offldmgr_data_client_cfg cfg{};
  cfg.frame_mask = 0xffffffffu;
  cfg.trunc_mode = 1;
  cfg.awake = 1;
  cfg.vdev_id = (uint8_t)vdev_id;
  cfg.cast_mask = OFFLDMGR_CAST_UNICAST | OFFLDMGR_CAST_MULTICAST | OFFLDMGR_CAST_BROADCAST;
  (void)_offldmgr_register_data_offload(DATA_CLIENT_KIND, WOW_UT_RX_FILTER_SLOT, wow_ut_rx_filter, dev, nullptr, &cfg);
  WLAN_MSG(MSG_LEGACY_HIGH, "wow ut: rx filter of vdev %u mode %u", vdev_id, g_wow_ut_mode);
}

uint32_t wow_ut_rx_filter(void*, uint32_t vdev_id, uint32_t, uint32_t, uint8_t* frame, uint32_t len,
                          offldmgr_classify_rec* rec) {
  static const uint8_t kMcast4[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}, kMcast6[6] = {0x33, 0x33, 0, 0, 0, 1};
  uint32_t v = VERDICT_PASS;
  if (frame && rec && (rec->link_flags & 1)) {
    const uint32_t m = g_wow_ut_mode;
    if (rec->cast == OFFLDMGR_CAST_MULTICAST)
      v = (m == UT_MODE_MCAST4 && dst_is(rec->dst, kMcast4)) || (m == UT_MODE_MCAST6 && dst_is(rec->dst, kMcast6))
              ? VERDICT_DROP
              : VERDICT_PASS;
    else if (rec->cast == OFFLDMGR_CAST_BROADCAST)
      v = m == UT_MODE_BCAST_ARP && rec->ethertype == ETH_ARP ? VERDICT_DROP : VERDICT_PASS;
    else if (rec->cast == OFFLDMGR_CAST_UNICAST)
      v = m == UT_MODE_UCAST_ICMP && rec->ethertype == ETH_IPV4 && (rec->net_flags & 1) && rec->ip_proto == IP_PROTO_ICMP
              ? VERDICT_DROP
              : VERDICT_PASS;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "wow ut: vdev %u frame of %u bytes verdict %u", vdev_id, len, v);
  return v;
}

void offload_unit_test_dispatch(wlan_dev* dev, uint32_t vdev_id, const uint32_t* args, uint32_t count) {
  if (!args || count == 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "offload ut: no arguments");
    return;
  }
  uint32_t a[ARGS_MAX];
  const uint32_t n = count < ARGS_MAX ? count : ARGS_MAX;
  memcpy(a, args, n * sizeof a[0]);
  const uint32_t sub = a[0] >> SUB_SHIFT;
  a[0] &= (1u << SUB_SHIFT) - 1;
  switch (sub) {
    case OFFLOAD_UT_SUB_BPF:
      wlan_bpf_unit_test(vdev_id, a, n);
      break;
    case OFFLOAD_UT_SUB_QUIET_AP:
      wlan_quiet_ie_ap_unit_test(a, n);
      break;
    case OFFLOAD_UT_SUB_QUIET_STA:
      wlan_quiet_ie_sta_unit_test(g_wlan_dev && vdev_id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(dev, vdev_id) : nullptr, a,
                                  n);
      break;
    case OFFLOAD_UT_SUB_BCN_FWD:
      wlan_bcn_fwd_unit_test(g_wlan_dev && vdev_id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(dev, vdev_id) : nullptr, a, n);
      break;
    case OFFLOAD_UT_SUB_WOW_RX_FILTER:
      wow_ut_rx_filter_set(dev, a, vdev_id);
      break;
    case OFFLOAD_UT_SUB_NONE:
      break;
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "offload ut: sub-command %u not available", sub);
  }
}

void offload_unit_test_register(void) {
  if (wlan_unit_test_register(OFFLOAD_UT_MODULE, [](uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t) {
        offload_unit_test_dispatch(g_wlan_dev, vdev_id, args, argc);
      }) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "offload ut: module %u not registered", OFFLOAD_UT_MODULE);
}

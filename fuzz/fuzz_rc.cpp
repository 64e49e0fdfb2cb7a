// Fuzz target of rate control's inputs from the host and from the transmit
// completion: peer rate parameters into the node update (set-up and rate
// find), rate status records into the update hook, the host's vdev rate
// masks and stream limits, the pdev's chain masks and the coexistence
// restriction. The lower MAC attached for real on one MAC through the
// shared boot, without the WLAN threads; one VHT peer whose state every
// input keeps changing.
// Input, repeated in 64-byte records:
//   byte 0      the operation (modulo 5): 0 peer parameters (bytes 4-31),
//               1 a rate status (byte 1 record count, 2 kind, 3 mode, 4 no
//               rate find, bytes 8-59 the first record; the second is the
//               first with bytes 60-63 as its sent/failed/tries), 2 vdev
//               masks (byte 1 the type, bytes 4-7 the value), 3 pdev chain
//               masks (byte 1 the selector, bytes 4-7 the masks), 4 the
//               coexistence restriction (bytes 1-3 source, enable, minimum)
// After every record the peer's schedule must be one the transmit path can
// use. No input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_fatal.h"
#include "os/cmnos_thread_msg.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"

namespace {

constexpr size_t kRecord = 64;
wal_pdev* g_pdev;
wal_vdev g_vdev;
wal_peer g_peer;
wal_peer_tid g_tid;
rate_node* g_node;
rate_vdev_ctxt* g_vc;
int g_upper;
const uint8_t g_addr[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x05};

bool lookup(wal_peer*, rate_node** n, rate_vdev_ctxt** vc) {
  *n = g_node;
  *vc = g_vc;
  return true;
}

// Message 73 as the device's handler takes request 11: to the pdev setter.
void on_request(void*, void* buf, uint16_t len) {
  if (len < sizeof(rate_ctrl_req)) return;
  rate_ctrl_req r;
  memcpy(&r, buf, sizeof r);
  if (r.code == RATE_REQ_CCK)
    wal_rc_pdev_enable_disable_cck_allowed(static_cast<wal_pdev*>(r.pdev), r.enable, r.mask, r.value ? 1 : 0);
}

void boot() {
  if (!wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = false}))
    std::abort();
  wal_pdev** table = wal_boot::attach(wal_boot::typical_cfg(), g_addr, false, 1, {5180, 0});
  if (!table || !table[0]) std::abort();
  g_pdev = table[0];
  wal_rc_set_pdev_chainmask(g_pdev, 0x3, 0x0301);
  if (RATE_PdevInit(nullptr, 2, 2, 0, &g_pdev, 1) != 0) std::abort();
  g_vdev.pdev = g_pdev;
  wal_rc_init_vdev_rc_params(&g_vdev);
  g_vc = RATE_VdevInit(&g_vdev, nullptr, 2, 0, 0);
  g_node = RATE_NodeInit(&g_upper, nullptr, 2, 2);
  if (!g_vc || !g_node) std::abort();
  RATE_register_peer_lookup(lookup);
  wlan_thread_msg_handler_register_var_len_buf(RATE_THREAD_MSG_CTRL, on_request);
  g_peer.vdev = &g_vdev;
  g_tid.peer = &g_peer;
  rate_peer_params p{};
  p.peer_flags = (1u << 12) | (1u << 13) | (1u << 25) | (1u << 26);
  p.phy_mode = 10;
  p.nss = 2;
  p.ss_mask = 3;
  p.legacy_set = 0xff0;
  p.ht_mcs = 0xffff;
  p.vht_mcs_map = 0xfffa;
  p.mhz = 5180;
  RATE_NodeUpdate(&g_peer, g_vc, g_node, &p, 0);
}

uint32_t word(const uint8_t* p) {
  uint32_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

void check_schedule() {
  const rc_sched& s = g_peer.rc_sched_active;
  if (s.count > 4) std::abort();
  for (uint32_t i = 0; i < s.count; ++i)
    if (s.rix[i] >= 124) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint32_t now = 1000;
  for (size_t off = 0; off + kRecord <= size; off += kRecord) {
    const uint8_t* r = data + off;
    switch (r[0] % 5) {
      case 0: {
        rate_peer_params p;
        memcpy(&p, r + 4, sizeof p);
        RATE_NodeUpdate(&g_peer, g_vc, g_node, &p, 0);
        break;
      }
      case 1: {
        rc_update_status s{};
        s.count = r[1];
        s.kind = r[2];
        s.mode = r[3];
        s.no_find = r[4];
        memcpy(&s.rec[0], r + 8, sizeof s.rec[0]);
        s.rec[1] = s.rec[0];
        s.rec[1].sent = r[60];
        s.rec[1].failed = r[61];
        s.rec[1].tries = r[62];
        s.rec[0].time_ms = s.rec[1].time_ms = now;
        now += 1 + r[63];
        RATE_Update_handler(g_pdev, &g_tid, &s);
        break;
      }
      case 2:
        (void)rc_vdev_set_param_mask(g_vc, word(r + 4));
        rc_vdev_set_rate_mask(g_vc, r[1], word(r + 4));
        rc_vdev_set_max_nss(g_vc, 2, r[2]);
        break;
      case 3: (void)wal_rc_set_pdev_chainmask(g_pdev, r[1], word(r + 4)); break;
      default: (void)RATE_Pdev_Coex_Limit_Rates(g_pdev, r[1], r[2], r[3]); break;
    }
    check_schedule();
  }
  return 0;
}

// Fuzz target of the supplicant's EAPOL receive path: EAPOL frames of any
// packet type, length, key information and key data handed to the engine
// (`_suppl_auth_proc_recv_frm`) of a running role-1 session in each of its
// states, with any of the supported AKM and cipher pairs. The frame is
// copied into a buffer of exactly its size, so AddressSanitizer reports any
// read past it. Input: byte 0 the state (160 + byte % 6), byte 1 the
// configuration (a row of kCfg), byte 2 bit 0 PMK ready, bit 1 pass-through;
// the rest is the EAPOL frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "buf/wlan_buf.h"
#include "core/sim_core.h"
#include "os/wlan_fw_config.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/suppl_auth.h"

namespace {
const uint8_t kOwn[6] = {0x02, 0, 0, 0, 0, 1};
const uint8_t kAp[6] = {0x02, 0xaa, 0, 0, 0, 1};
const uint8_t kRsnIe[22] = {0x30, 0x14, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 2, 0, 0};
struct Cfg {
  uint32_t proto, pairwise, group, mgmt, akm;
};
const Cfg kCfg[] = {{2, 0x10, 0x10, 0x20, 0x2},     {1, 0x8, 0x8, 0, 0x2},         {2, 0x10, 0x10, 0, 0x80},
                    {2, 0x100, 0x100, 0, 0x20000},  {2, 0x10, 0x8, 0x20, 0x1},     {2, 0x40, 0x40, 0, 0x10000},
                    {2, 0x200, 0x10, 0x800, 0x100}, {2, 0x10, 0x10, 0, 0x400}};

wlan_dev* g_dev;
suppl_ctx* g_ctx;
wlan_vdev g_vdev;
wlan_peer g_peer;

int send(wlan_vdev*, wlan_peer*, uint32_t, wlan_buf_desc* b, uint32_t, uint32_t, void*) {
  wlan_buf_recycle_buffers(b);
  return 0;
}
const wlan_suppl_dev_ops kDev = {send, nullptr};

bool setup() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  if (!test_boot::os_boot()) return false;
  wlan_buf_init(0);
  wlan_suppl_dev_register(&kDev);
  g_dev = new wlan_dev();
  std::memset(g_dev, 0, sizeof *g_dev);
  g_ctx = static_cast<suppl_ctx*>(wlan_suppl_module_init(g_dev));
  std::memset(&g_vdev, 0, sizeof g_vdev);
  std::memcpy(g_vdev.mac_addr, kOwn, 6);
  std::memset(&g_peer, 0, sizeof g_peer);
  std::memcpy(g_peer.mac_addr, kAp, 6);
  g_peer.vdev = &g_vdev;
  return g_ctx != nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ok = setup();
  if (!ok || size < 3) return 0;
  const Cfg& c = kCfg[data[1] % (sizeof kCfg / sizeof kCfg[0])];
  const uint8_t pmk[32] = {1, 2, 3, 4, 5, 6, 7, 8};
  suppl_auth_req r = {};
  r.role = 1;
  r.protocol = c.proto;
  r.pairwise_cipher = c.pairwise;
  r.group_cipher = c.group;
  r.group_mgmt_cipher = c.mgmt;
  r.akm = c.akm;
  r.peer_addr = kAp;
  r.pmk = pmk;
  r.pmk_len = 32;
  r.own_ie = kRsnIe;
  r.pass_through = (data[2] >> 1) & 1;
  _suppl_auth_init_auth(g_ctx, &r, &g_peer);
  suppl_session* s = &g_ctx->session;
  if (s->in_use) {
    s->state = (uint8_t)(SUPPL_ST_INIT + data[0] % 6);
    s->pmk_ready = data[2] & 1;
    for (uint32_t i = 0; i < sizeof s->ptk; ++i) s->ptk[i] = (uint8_t)i;
  }
  std::vector<uint8_t> frame(data + 3, data + size);
  _suppl_auth_proc_recv_frm(g_ctx, kAp, frame.empty() ? nullptr : frame.data(),
                            (uint16_t)(frame.size() > 0xffff ? 0xffff : frame.size()), 0, 0);
  if (s->in_use) suppl_session_stop(s);
  return 0;
}

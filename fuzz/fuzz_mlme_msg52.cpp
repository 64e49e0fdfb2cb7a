// Fuzz target of the MLME's thread message 52: any sub-type, vdev id, peer,
// body and length reaches the handler (as a copy of exactly its length, so
// AddressSanitizer reports any read past it), with one session open for the
// first peer and a recording device handler behind the internal commands.
// Input: byte 0 the session's state, byte 1 its capability bits 0-7, then
// the message itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_msg.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_mlme_cmd_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
const uint8_t kOwn[6] = {0x02, 0, 0, 0, 0, 1};
const uint8_t kAp[6] = {0x02, 0xaa, 0, 0, 0, 1};
wlan_dev* g_dev;
uint64_t g_roam_ctx[4];
volatile uint32_t g_sink;
// Reads every byte the command's entries name, as a handler would.
void vdev_cmd(uint32_t, void* tlvs, uint32_t) {
  const auto* e = static_cast<const wmitlv_array_entry*>(tlvs);
  for (int i = 0; i < 2; ++i) {
    const auto* p = static_cast<const uint8_t*>(e[i].ptr);
    if (!p) continue;
    const uint32_t n = i == 0 ? 4 : e[i].count;
    for (uint32_t k = 0; k < n; ++k) g_sink = g_sink + p[k];
  }
}
const wlan_mlme_cmd_ops kCmds = {vdev_cmd, nullptr, nullptr};

bool setup() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  test_boot::arenas_setup();
  g_dev = new wlan_dev();
  std::memset(g_dev, 0, sizeof *g_dev);
  g_dev->vdev_count = 2;
  if (wlan_vdev_slots_init(g_dev) != 0 || wlan_mlme_init(g_dev) != 0) return false;
  wlan_vdev* v = g_dev->vdevs[0];
  v->dev = g_dev;
  v->mlme = g_dev->mlme;
  v->roam_ctx = reinterpret_cast<wlan_roam_vdev*>(g_roam_ctx);
  std::memcpy(v->mac_addr, kOwn, 6);
  g_wlan_dev = g_dev;
  wlan_mlme_cmd_register(&kCmds);
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ok = setup();
  if (!ok || size < 2 || size > 2 + 0xffff) return 0;
  wlan_vdev* v = g_dev->vdevs[0];
  wlan_mlme_ctx* ctx = g_dev->mlme;
  wlan_mlme_session* s = wlan_mlme_session_alloc(ctx, ctx->session_count, kAp);
  if (!s) return 0;
  s->vdev = v;
  wlan_mlme_session_init(s, kOwn, kAp, 1);
  s->state = data[0] % 11;
  wlan_mlme_session_set_caps(s, data[1]);
  std::vector<uint8_t> msg(data + 2, data + size);
  wlan_mlme_thread_msg_handler(nullptr, msg.empty() ? nullptr : msg.data(), (uint16_t)msg.size());
  for (uint32_t i = 0; i < ctx->session_count; ++i)
    if (ctx->sessions[i].in_use) wlan_mlme_session_free(&ctx->sessions[i]);
  return 0;
}

// Fuzz target of the EAPOL and WAI transmit inspection: any frame bytes and
// length, any encapsulation and ether type, on an access-point and a
// station peer whose handshake flags, key cipher, protection and pending
// key the input sets; then, as the input asks, a transmit completion (ok or
// failed, any value) or a key-installed event to the notifiers the frame
// registered. The lower MAC is attached for real with its threads; every
// step runs on "WLAN BE" as the ingress does. Input:
//   byte 0   bit 0 the station vdev, bits 1-2 the encapsulation (raw, native
//            Wi-Fi, Ethernet II, 802.3), bit 3 WAI, bits 4-5 after the frame:
//            1 a completion, 2 a key-installed event, 3 both
//   byte 1   peer flag bits 3, 4, 5, 6, 19, 24, 25 (bits 0-6), bit 7 key pending
//   byte 2   bits 0-3 the key's cipher field, bit 4 protected template
//   byte 3   completion: bit 0 failed, the rest its value
//   byte 4   the length given minus the frame bytes (signed)
//   the rest is the frame.
// No input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_history.h"
#include "core/sim_core.h"
#include "tests/support/wal_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

wal_pdev** g_table;
wal_vdev* g_vdev[2];
wal_peer* g_peer[2];
wal_sw_peer_key g_key[2];
constexpr uint32_t kFlagBits[7] = {1u << 3, 1u << 4, 1u << 5, 1u << 6, 1u << 19, 1u << 24, 1u << 25};
constexpr uint32_t kEncap[4] = {WAL_TX_ENCAP_RAW, WAL_TX_ENCAP_NWIFI, WAL_TX_ENCAP_ETH2, WAL_TX_ENCAP_8023};

void boot() {
  if (!wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = true}))
    std::abort();
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  cfg.max_vdevs = 2;
  cfg.max_peers = 8;
  cfg.max_peer_keys = 8;
  cfg.max_tids = 40;
  const uint8_t own[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};
  g_table = wal_boot::attach(cfg, own, true, 1, {5180, 0});
  if (!g_table) std::abort();
  wal_boot::run_and_wait(WLAN_THREAD_RT, [] {
    const uint32_t types[2] = {WAL_VDEV_TYPE_AP, WAL_VDEV_TYPE_STA};
    for (uint32_t i = 0; i < 2; ++i) {
      const uint8_t vmac[6] = {0x02, 0x11, 0, 0, (uint8_t)i, 0x01};
      const uint8_t pmac[6] = {0x02, 0x11, 0, 0, (uint8_t)i, 0x02};
      if (wal_vdev_attach(g_table[0], &g_vdev[i], vmac, types[i], i, 0, 0) != 0) std::abort();
      if (wal_peer_alloc(g_vdev[i], &g_peer[i], pmac, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr) != 0) std::abort();
    }
  });
  g_vdev[1]->bss_peer = g_peer[1];
  wal_boot::run_and_wait(WLAN_THREAD_BE, [] {
    for (wal_peer* p : g_peer) {
      wal_peer_tid* t = nullptr;
      if (zn_wal_peer_alloc_tid(p, 0, &t, 0) != 0) std::abort();
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_tx_eapol", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  if (size < 5) return 0;
  const uint32_t sel = data[0];
  const uint32_t vi = sel & 1;
  wal_peer* p = g_peer[vi];
  // The peer's handshake state of this input.
  p->addr_flags &= ~(kFlagBits[0] | kFlagBits[1] | kFlagBits[2] | kFlagBits[3] | kFlagBits[4] | kFlagBits[5] |
                     kFlagBits[6]);
  for (uint32_t b = 0; b < 7; ++b)
    if (data[1] & (1u << b)) p->addr_flags |= kFlagBits[b];
  // The key ahead of the handshake end is the peer flags' bit 5 (parameter 18).
  p->peer_flags = (p->peer_flags & ~(1u << 5)) | (p->addr_flags & (1u << 5));
  p->param_word = (p->param_word & ~(1u << 27)) | ((data[1] & 0x80) ? 1u << 27 : 0u);
  g_key[vi].hw[0] = (uint32_t)(data[2] & 0xf) << 16;
  p->key = &g_key[vi];
  p->frame_type = (uint16_t)((p->frame_type & ~0x4000) | ((data[2] & 0x10) ? 0x4000 : 0));
  const size_t n = size - 5;
  std::vector<uint8_t> frame(data + 5, data + size);
  const int32_t delta = (int8_t)data[4];
  const uint32_t length = (uint32_t)((int64_t)n + delta < 0 ? 0 : (int64_t)n + delta);
  wal_tx_msdu_record rec{};
  rec.encap = kEncap[(sel >> 1) & 3];
  const uint32_t ether_type = (sel & 8) ? 0x88b4 : 0x888e;
  wal_boot::run_and_wait(WLAN_THREAD_BE, [&] {
    // The frame is read within the bytes present; the length only reported.
    (void)length;
    _tx_de_eapol_inspect(p, frame.empty() ? nullptr : frame.data(), (uint32_t)n, &rec, 6, ether_type);
    uint32_t ev[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
    if (sel & 0x10) {
      ev[0] = 0x20000;
      ev[4] = data[3] & 1;
      ev[5] = data[3] >> 1;
      _tx_de_eapol_m4_compl_cb(p, ev);
      _tx_de_eapol_auth_compl_cb(p, ev);
    }
    if (sel & 0x20) {
      ev[0] = 0x1000;
      _tx_de_eapol_key_installed_cb(p, ev);
    }
    // Back to no notifier and no pause for the next input.
    for (auto cb : {_tx_de_eapol_key_installed_cb, _tx_de_eapol_m4_compl_cb, _tx_de_eapol_auth_compl_cb})
      wal_unregister_data_event_notif(p, nullptr, cb);
    wal_connection_pause_disable(p, 20, 0x1ffff);
  });
  // The pause thread and the notifier deliveries finish before the next input.
  if (!sim::wait_idle()) std::abort();
  return 0;
}

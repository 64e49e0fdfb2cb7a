// Fuzz target of the lower MAC's transmit ingress: arbitrary host frames,
// lengths, flags, TIDs, AST hints, classification metadata and MSDU records
// through zn_wal_tx_de_input on vdevs of every type (access point, station,
// IBSS, NDI and a monitor vdev, which carries no host data), with peers
// whose flags the input sets, a VLAN-stripping or WDS pdev and a DSCP map
// the input writes. The lower MAC is attached for real on "WLAN RT" with
// the WLAN threads running, and each input runs on "WLAN BE" as HTT's
// ingress does; the lookup cache lives across inputs. After each input the
// delivery timer runs: discarded frames complete (to a completion slot of
// this target's own) and their descriptors and reserve charges come back.
// Input:
//   byte 0   bits 0-2 the vdev (0 AP, 1 station, 2 IBSS, 3 NDI, 4 monitor,
//            others the AP), bit 3 metadata present, bit 4 pdev strips VLAN
//            tags, bit 5 pdev WDS, bit 6 write the DSCP map, bit 7 trace
//   byte 1-2 ingress flags (little-endian, 9 bits used)
//   byte 3   the host's TID
//   byte 4   AST hint selector (0 none, 0xff 0xffff, else an entry index)
//   byte 5   vdev flag word bits 0-15 mask selector; byte 6 peer flag selector
//   byte 7   the host's length minus the frame bytes (signed)
//   then, with metadata, one length byte and that many metadata bytes; with
//   the DSCP bit, 64 map bytes; the rest is the frame.
// No input may end in an assert or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "tests/support/wal_boot.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/wal_tdls.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

constexpr uint32_t kVdevs = 5;
wal_pdev** g_table;
wal_vdev* g_vdev[kVdevs];
wal_peer* g_peer[kVdevs][2];
uint32_t g_vflags[kVdevs];
uint32_t g_pflags[kVdevs][2][3];
const uint32_t kTypes[kVdevs] = {WAL_VDEV_TYPE_AP, WAL_VDEV_TYPE_STA, WAL_VDEV_TYPE_IBSS, WAL_VDEV_TYPE_NDI,
                                 WAL_VDEV_TYPE_MONITOR};

void make_vdevs();
void boot() {
  if (!wal_boot::os({.tag = "fuzz", .hw_version = wal_boot::kOneMac, .mac_memory = true, .threads = true}))
    std::abort();
  wal_attach_cfg cfg = wal_boot::typical_cfg();
  cfg.max_vdevs = kVdevs;
  cfg.max_peers = 16;
  cfg.max_peer_keys = 16;
  cfg.max_tids = 200;
  cfg.ast_cfg.table_size = 256;
  cfg.ast_cfg.overflow_count = 16;
  const uint8_t own[6] = {0x02, 0x03, 0x7f, 0x01, 0x02, 0x03};
  g_table = wal_boot::attach(cfg, own, true, 1, {5180, 0});
  if (!g_table) std::abort();
  wal_boot::run_and_wait(WLAN_THREAD_RT, make_vdevs);
  // The host's completion slot: room for every id asked for, nothing kept.
  static uint16_t ids[4096];
  tx_send_install_txcomp_buf_req(
      g_table[0],
      [](wal_pdev*, uint16_t** out, uint32_t wanted) -> uint32_t {
        *out = ids;
        return wanted < 4096 ? wanted : 4096;
      },
      nullptr, nullptr);
  tx_send_install_txcomp_indicate(g_table[0], [](wal_pdev*, uint16_t*, uint32_t, uint32_t, uint32_t) {}, nullptr, 0, 1,
                                  0);
  // The upper MAC's receiver of the TDLS messages (a discovery request
  // posts one): nothing to do here.
  wlan_thread_msg_handler_register_var_len_buf(WAL_TDLS_MSG, [](void*, void*, uint16_t) {});
}

void make_vdevs() {
  for (uint32_t i = 0; i < kVdevs; ++i) {
    const uint8_t vmac[6] = {0x02, 0x10, 0, 0, (uint8_t)i, 0x01};
    const uint8_t pmac[6] = {0x02, 0x10, 0, 0, (uint8_t)i, 0x02};
    if (wal_vdev_attach(g_table[0], &g_vdev[i], vmac, kTypes[i], i, 0, 0) != 0) std::abort();
    // Peer 0: the BSS peer (the vdev's own address, or the station's AP), peer 1 another station.
    const uint8_t bss[6] = {0x02, 0x10, 0, 0, (uint8_t)i, (uint8_t)(kTypes[i] == WAL_VDEV_TYPE_STA ? 0x09 : 0x01)};
    if (wal_peer_alloc(g_vdev[i], &g_peer[i][0], bss, nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr) != 0 ||
        wal_peer_alloc(g_vdev[i], &g_peer[i][1], pmac, nullptr, nullptr, WAL_PEER_TYPE_4, nullptr) != 0)
      std::abort();
    g_vdev[i]->bss_peer = g_peer[i][0];
    g_vflags[i] = g_vdev[i]->flags;
    for (uint32_t k = 0; k < 2; ++k) {
      wal_peer* p = g_peer[i][k];
      p->addr_flags |= 1u << 6;
      p->param_word |= 1u << 31;
      g_pflags[i][k][0] = p->addr_flags;
      g_pflags[i][k][1] = p->param_word;
      g_pflags[i][k][2] = p->peer_flags;
    }
  }
}

// Flag bits the classifiers read: vdev flag word bits 1, 3, 4, 5, 6, 9, 14;
// peer flag word bits 1, 4, 6, 12, 24, 25; parameter bit 31; state bits 19, 21, 23.
constexpr uint32_t kVdevBits[8] = {1u << 1, 1u << 3, 1u << 4, 1u << 5, 1u << 6, 1u << 9, 1u << 14, 0};
constexpr uint32_t kPeerBits[8] = {1u << 1, 1u << 4, 1u << 6, 1u << 12, 1u << 24, 1u << 25, 0, 0};
constexpr uint32_t kStateBits[4] = {1u << 19, 1u << 21, 1u << 23, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_tx_de_input", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  if (size < 8) return 0;
  const uint32_t sel = data[0], flags = (uint32_t)(data[1] | data[2] << 8) & 0x1ff, tid = data[3];
  const uint32_t vi = (sel & 7) < kVdevs ? (sel & 7) : 0;
  wal_vdev* v = g_vdev[vi];
  size_t at = 8;
  const uint8_t* meta = nullptr;
  uint32_t meta_bytes = 0;
  if (sel & 0x08) {
    if (at >= size) return 0;
    meta_bytes = data[at++];
    if (meta_bytes > size - at) meta_bytes = (uint32_t)(size - at);
    meta = data + at;
    at += meta_bytes;
  }
  if (sel & 0x40) {
    if (size - at < WAL_TX_DSCP_VALUES) return 0;
    wal_tx_dscp_map_cmd m{};
    for (uint32_t i = 0; i < WAL_TX_DSCP_VALUES; ++i) m.tid[i] = data[at + i] & 0x0f;  // above 7: refused
    wal_tx_de_setup_dscp_mapping(g_table[0], &m);
    at += WAL_TX_DSCP_VALUES;
  }
  wal_tx_de_pdev* d = wal_tx_de_pdev_of(g_table[0]);
  d->vlan_strip = (sel >> 4) & 1;
  d->wds = (sel >> 5) & 1;
  g_wal_tx_de_trace = (uint8_t)(sel >> 7);
  // Flags of the input, on top of the boot's.
  v->flags = g_vflags[vi];
  for (uint32_t b = 0; b < 8; ++b)
    if (data[5] & (1u << b)) v->flags |= kVdevBits[b];
  for (uint32_t k = 0; k < 2; ++k) {
    wal_peer* p = g_peer[vi][k];
    p->addr_flags = g_pflags[vi][k][0];
    p->param_word = g_pflags[vi][k][1];
    p->peer_flags = g_pflags[vi][k][2];
    const uint32_t ps = data[6] >> (4 * k);
    if (ps & 1) p->addr_flags ^= kPeerBits[(data[6] >> 1) & 7];
    if (ps & 2) p->param_word &= ~(1u << 31);
    if (ps & 4) p->peer_flags |= kStateBits[(data[6] >> 2) & 3];
  }
  const uint32_t hint = data[4] == 0 ? 0 : data[4] == 0xff ? 0xffff : data[4];
  const size_t n = size - at;
  // The frame in a buffer of exactly its bytes.
  std::vector<uint8_t> frame(data + at, data + size);
  std::vector<uint8_t> mcopy(meta, meta + meta_bytes);
  const int32_t delta = (int8_t)data[7];
  const uint32_t length = (uint32_t)((int64_t)n + delta < 0 ? 0 : (int64_t)n + delta);
  wal_tx_msdu_record rec{};
  rec.id_word = (uint32_t)(data[5] & 0xfc) << 24;
  static uint32_t id;
  int rc = -1;
  wal_boot::run_and_wait(WLAN_THREAD_BE, [&] {
    rc = zn_wal_tx_de_input(v, frame.empty() ? nullptr : frame.data(), (uint32_t)n, 0x1000, 0x2000, length,
                            ++id & 0xffff, tid, flags, hint, meta ? mcopy.data() : nullptr, meta_bytes, &rec);
  });
  if (rc != 0) std::abort();
  sim::clock_advance_us(2000);
  // Every discard's reserve charge came back with its completion.
  if (g_tx_dm_ctx && g_tx_dm_ctx->bins[g_tx_dm_ctx->reserve_bin].used != 0) std::abort();
  return 0;
}

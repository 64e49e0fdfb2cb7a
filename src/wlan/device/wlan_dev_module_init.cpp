// Module initialisation sequence: the device-level blocks and pools of the
// upper-MAC feature modules in their fixed order, sized from the resource
// configuration (V vdevs, M MACs, P peer-table rows, O the per-vdev pool
// count). Optional blocks are skipped when their count is 0 or 0xffffffff.
// The feature modules' own inits land with their subsystems; until then the
// sequence lays down the blocks whose counts it fixes.
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_log.h"
#include "wlan/device/wlan_dev.h"
#include "wlan/device/wlan_init.h"
#include "wlan/device/wlan_init_cfg.h"
#include "os/wlan_data.h"

CMNOS_ASSERT_FILE("wlan_dev_module_init");

namespace {
constexpr uint32_t POOL_FLAGS = 0x109;
constexpr uint32_t SKIP = 0xffffffff;
constexpr uint32_t BPF_PROGRAM_MAX = 4096;
constexpr uint32_t PKT_FILTER_MAX = 12;

uint32_t cfg(const wlan_dev* d, uint32_t off) { return d->cfg.words[off / 4]; }

// A pool of n entries, or null for n = 0; *fail set when it cannot be had.
pool_ctxt* pool(uint32_t n, bool* fail, uint32_t size = WLAN_INIT_ENTRY_BYTES) {
  if (!n) return nullptr;
  pool_ctxt* p = pool_init_proxy_base(size, n, POOL_FLAGS);
  if (!p) *fail = true;
  return p;
}
}  // namespace

// What the sequence made, by step (the device keeps the slots; the records
// behind them belong to the modules).
struct wlan_dev_module_blocks {
  pool_ctxt* bmiss[4];        // 11: n, 8n; n, 6n
  pool_ctxt* pps;             // 13: V
  pool_ctxt* bpf[2];          // 14: c records, c programs
  uint32_t bpf_program_size;
  pool_ctxt* arp_ns;          // 24: O
  pool_ctxt* pmf;             // 24: V
  pool_ctxt* pkt_filter;      // 25: O
  uint32_t pkt_filter_count;
  pool_ctxt* tdls[2];         // 27: t, t x cfg 0x80
  pool_ctxt* traffic_mon[2];  // 36: O, 2O
  pool_ctxt* wlm[2];          // 39: V, 6V
};
WLAN_BSS wlan_dev_module_blocks g_wlan_dev_module_blocks;

int wlan_dev_module_init(wlan_dev* d) {
  wlan_dev_module_blocks& b = g_wlan_dev_module_blocks;
  bool fail = false;
  const uint32_t V = d->vdev_count, O = d->cfg.offload_vdevs;
  // 11. Beacon-miss offload, when cfg 0x40 is non-zero.
  if (const uint32_t n = cfg(d, 0x40)) {
    b.bmiss[0] = pool(n, &fail);
    b.bmiss[1] = pool(8 * n, &fail);
    b.bmiss[2] = pool(n, &fail);
    b.bmiss[3] = pool(6 * n, &fail);
  }
  // 13. Partial power save, when V is non-zero.
  if (V) b.pps = pool(V, &fail);
  // 14. Byte-code packet filter, unless cfg 0xd0 is 0xffffffff or O is 0.
  if (cfg(d, 0xd0) != SKIP && O) {
    uint32_t size = cfg(d, 0xd0);
    if (size == 0 || size > BPF_PROGRAM_MAX) size = BPF_PROGRAM_MAX;
    const uint32_t c = O < 2 ? O : 2;
    b.bpf_program_size = size;
    b.bpf[0] = pool(c, &fail);
    b.bpf[1] = pool(c, &fail, size);
  }
  // 24. ARP/NS offload (O) and PMF offload (V).
  b.arp_ns = pool(O, &fail);
  b.pmf = pool(V, &fail);
  // 25. Packet filter, unless cfg 0xf8 is 0xffffffff.
  if (cfg(d, 0xf8) != SKIP) {
    uint32_t n = cfg(d, 0xf8);
    if (n == 0 || n > PKT_FILTER_MAX) n = PKT_FILTER_MAX;
    b.pkt_filter_count = n;
    b.pkt_filter = pool(O, &fail);
  }
  // 27. TDLS, when cfg 0x7c is non-zero.
  if (const uint32_t t = cfg(d, 0x7c)) {
    b.tdls[0] = pool(t, &fail);
    if (cfg(d, 0x80)) b.tdls[1] = pool(t, &fail, WLAN_INIT_ENTRY_BYTES * cfg(d, 0x80));
    WLAN_LOG("TDLS: %u peers, %u, %u", t, cfg(d, 0x80), cfg(d, 0x98));
  }
  // 36. Traffic monitor: O must be non-zero in its low 16 bits.
  if (!(O & 0xffff)) cmnos_assert("wlan_traffic_mon", "wlan_traffic_mon_init", __LINE__);
  b.traffic_mon[0] = pool(O, &fail);
  b.traffic_mon[1] = pool(2 * O, &fail);
  // 39. Latency manager: V must be non-zero.
  if (!V) cmnos_assert("wlan_wlm", "_wlan_wlm_pdev_init", __LINE__);
  b.wlm[0] = pool(V, &fail);
  b.wlm[1] = pool(6 * V, &fail);
  return fail ? -1 : 0;
}

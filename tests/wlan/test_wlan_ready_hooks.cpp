// What the device initialisation of WMI init wires beside the module
// sequence, on the device the stack start builds (two MACs, the network
// buffers made): the receive buffer dispatch (rings set up in the lower MAC,
// their pool interfaces bound and filled, the spare interface, a missing
// configuration block), the per-MAC scan and beamforming hooks of the
// lower-MAC devices, and the coexistence and ANQP offload command tables,
// whose commands are refused with a log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "halphy/halphy_api.h"
#include "buf/buf_pool.h"
#include "buf/wlan_buf.h"
#include "coex/upper/coex_api.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_recv.h"
#include "os/cmnos_intr.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/wlan_fw_config.h"
#include "resmgr/scan/scan_api.h"
#include "tests/support/fw_boot.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wal/datapath/rx/wal_rx_ring.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_dev_modules.h"
#include "wlan/device/wlan_init.h"
#include "wlan/device/wlan_init_cfg.h"
#include "wlan/offload/offload_api.h"
#include "wlan/device/wlan_dev_api.h"

namespace {

// The buffer table entry `e` of the configuration block.
uint16_t* entry(uint32_t e) {
  auto* cfg = reinterpret_cast<uint16_t*>(wal_get_mac_core_config_param(WAL_MAC_CORE_CFG_BUF_BLOCK, 0));
  return cfg + e * WLAN_BUF_CFG_ENTRY_HALVES;
}

class ReadyHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    cmnos_intr_infra_init();               // the lower MAC's attach binds its MAC lines
    sim::hw::set_hw_version(0x40010000);  // a two-MAC hardware version
    halphy_test_phy_count = 2;            // with both phys (test-only count)
    d = wlan_dev_init();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(2u, d->mac_count);
    _WMI_Init(d);
  }
  // The buffers as the stack start makes them, then WMI init's device
  // initialisation with beacon offload for `bto` vdevs.
  int ready(uint32_t bto = 0) {
    wlan_buf_init(d->mac_count);
    if (drop_block) g_wlan_fw_buf_config = nullptr;
    wlan_init_request r{};
    r.hw_mode = -1;
    r.words[0x04 / 4] = 2;
    r.words[0x84 / 4] = bto;
    if (wlan_init_derive(&r, d->mac_count) != WLAN_INIT_OK) return -100;
    wlan_init_apply(d, &r);
    return wlandev_ready(d, -1, nullptr, 0);
  }
  wlan_dev* d = nullptr;
  bool drop_block = false;
};

// Receive buffer dispatch for sample buffer tables. Ring r draws from
// interface r + 1, whose entry is 1 (ring 0) or 8 (ring 1).
struct RxCase {
  const char* what;
  std::function<void()> table;   // changes the buffer table before the buffers are made
  bool drop_block;               // no configuration block at WMI init
  bool ring[WAL_RX_RINGS_MAX];   // set up and bound
  bool spare;                    // interface 4 bound
};

void PrintTo(const RxCase& c, std::ostream* os) { *os << c.what; }

class ReadyRx : public ReadyHooks, public ::testing::WithParamInterface<RxCase> {};

TEST_P(ReadyRx, RingsAreSetUpAndTheirPoolsBound) {
  const RxCase& c = GetParam();
  if (c.table) c.table();
  drop_block = c.drop_block;
  ASSERT_EQ(0, ready(3));
  const wal_rx_ring_ctxt* rx = wal_rx_ring_get_ctxt();
  EXPECT_EQ(0x0303, rx->bcn_offload_vdevs);
  uint32_t posted = 0;
  for (uint32_t r = 0; r < WAL_RX_RINGS_MAX; ++r) {
    SCOPED_TRACE(r);
    // Ring 1 of the MAC's lower-MAC device, as the MAC was given it:
    // 2112-byte buffers, 16 entries (the smallest power of two above the
    // entry's count 13).
    const sim::hw::mac::RxRingView view = sim::hw::mac::ring_view(r, 1);
    const buf_pool_intf* intf = buf_pool_get_intf(BUF_POOL_INTF_MAC0 + r);
    if (c.ring[r]) {
      ASSERT_NE(nullptr, rx->ring[r]);
      EXPECT_EQ(16u, view.size);
      EXPECT_EQ(2112u / 4, view.buf_words);
      EXPECT_NE(0u, view.base);
      EXPECT_EQ(rx->ring[r], g_wlan_buf_ctxt->rx_ring[r]);
      EXPECT_EQ(&wlan_buf_mac_buffer_dispatcher, intf->dispatcher);
      EXPECT_EQ(1u, intf->active);
      EXPECT_EQ(12u, intf->min);
      EXPECT_EQ(13u, intf->max);
      EXPECT_GT(intf->posted, 0);
      EXPECT_EQ(1, g_wlan_buf_ctxt->rx_ring_posted[r]);
      // Each ring's first chain went straight into it: one buffer per
      // entry from entry 0, the firmware index after the last.
      const uint32_t n = (uint32_t)intf->posted;
      for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(i < n, sim::hw::mac::ring_entry(r, 1, i) != 0) << "entry " << i;
      EXPECT_EQ(n, sim::hw::mac::fw_index(r, 1));
      posted += n;
    } else {
      EXPECT_EQ(0u, view.size);
      EXPECT_EQ(nullptr, rx->ring[r]);
      EXPECT_EQ(nullptr, intf->dispatcher);
      EXPECT_EQ(0u, intf->active);
    }
    // Every ring gives its buffers back through the buffer layer.
    EXPECT_EQ(&wlan_buf_rx_chain_free, rx->return_hook[r]);
  }
  if (c.ring[0] || c.ring[1]) {
    EXPECT_GT(posted, 0u);
  }
  const buf_pool_intf* spare = buf_pool_get_intf(BUF_POOL_INTF_SPARE);
  EXPECT_EQ(c.spare ? &wlan_buf_spare_dispatcher : nullptr, spare->dispatcher);
  EXPECT_EQ(c.spare ? 1u : 0u, spare->active);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ReadyRx,
    ::testing::Values(
        RxCase{"default table: both rings, no spare pool", nullptr, false, {true, true}, false},
        RxCase{"a spare pool binds interface 4", [] {
                 uint16_t* e = entry(WLAN_BUF_CFG_SPARE);
                 e[BUF_POOL_CFG_COUNT] = 2;
                 e[BUF_POOL_CFG_MIN] = 1;
                 e[BUF_POOL_CFG_MAX] = 2;
               },
               false, {true, true}, true},
        RxCase{"no MAC type 1 buffers: ring 1 left alone",
               [] { entry(WLAN_BUF_CFG_MAC1)[BUF_POOL_CFG_COUNT] = 0; }, false, {true, false}, false},
        RxCase{"no configuration block: no ring", nullptr, true, {false, false}, false}),
    [](const ::testing::TestParamInfo<RxCase>& i) {
      std::string n;
      for (const char* p = i.param.what; *p; ++p) n += isalnum((unsigned char)*p) ? *p : '_';
      return n;
    });

// Per MAC: the scan scheduler's channel-event dispatcher of that MAC, its
// client table empty, the beamforming capture with the MAC context and
// station power save's null-data sender; a channel event the lower-MAC
// device raises through its hook reaches the dispatcher's clients.
TEST_F(ReadyHooks, EachLowerMacDeviceGetsTheScanAndBeamformingHooks) {
  ASSERT_EQ(0, ready());
  void* scan_sch = g_wlan_dev_module_blocks.scan_sch;
  ASSERT_NE(nullptr, scan_sch);
  for (uint32_t m = 0; m < d->mac_count; ++m) {
    SCOPED_TRACE(m);
    wal_pdev* wp = d->pdev[m]->wal;
    void* ctx = nullptr;
    EXPECT_EQ(&wlan_scan_chan_evt_dispatch, wal_pdev_get_hook(wp, WAL_PDEV_HOOK_CHAN_EVENT, &ctx));
    auto* cd = wlan_scan_get_chan_evt_dispatcher(scan_sch, m);
    ASSERT_NE(nullptr, cd);
    EXPECT_EQ(static_cast<void*>(cd), ctx);
    for (const wlan_scan_chan_evt_client& cl : cd->clients) EXPECT_EQ(nullptr, cl.fn);
    EXPECT_EQ(&wlan_txbf_capture_h_handler, wal_pdev_get_hook(wp, WAL_PDEV_HOOK_TXBF_CAPTURE, &ctx));
    EXPECT_EQ(static_cast<void*>(d->pdev[m]), ctx);
    EXPECT_EQ(&wlan_ps_sta_send_null_hook, wp->hooks[WAL_PDEV_HOOK_SEND_NULL].send_null);

    static const void* seen_event;
    static void* seen_ctx;
    seen_event = seen_ctx = nullptr;
    cd->clients[2] = {[](void* c, const void* ev) { seen_ctx = c, seen_event = ev; }, &seen_event};
    const uint32_t event = 0x1234;
    EXPECT_EQ(0, wal_pdev_call_hook(wp, WAL_PDEV_HOOK_CHAN_EVENT, &event));
    EXPECT_EQ(&event, seen_event);
    EXPECT_EQ(static_cast<void*>(&seen_event), seen_ctx);
  }
}

// The table refuses slots it does not have; an empty slot is not called and
// a null-data frame without its sender reports that nothing was sent.
TEST_F(ReadyHooks, HookTableRefusesUnknownSlotsAndReportsEmptyOnes) {
  ASSERT_EQ(0, ready());
  wal_pdev* wp = d->pdev[0]->wal;
  auto fn = [](void*, const void*) {};
  for (uint32_t id : {6u, 7u, 100u}) EXPECT_EQ(-1, wal_pdev_set_hook(wp, id, fn, nullptr)) << id;
  EXPECT_EQ(-1, wal_pdev_set_hook(nullptr, WAL_PDEV_HOOK_CHAN_EVENT, fn, nullptr));
  EXPECT_EQ(-1, wal_pdev_call_hook(wp, 3, nullptr));
  EXPECT_EQ(3u, wal_pdev_send_null(nullptr, 0, 1));
  ASSERT_EQ(0, wal_pdev_set_send_null_hook(wp, nullptr, nullptr));
  wal_peer peer{};
  peer.pdev = wp;
  EXPECT_EQ(3u, wal_pdev_send_null(&peer, 0, 1));
}

// A WMI message in a buffer shaped like an HTC receive buffer.
struct Cmd {
  std::vector<uint8_t> block = std::vector<uint8_t>(WLAN_BUF_LARGE_BLOCK_BYTES + 8, 0);
  wlan_buf_desc d{};
  explicit Cmd(const std::vector<uint32_t>& words) {
    uint8_t* base = block.data();
    while (((uintptr_t)base & 7u) != 0) ++base;
    d.block = base;
    wlan_buf_block_set_kind(base, WLAN_BUF_KIND_DATA);
    d.capacity = WLAN_BUF_LARGE_CAPACITY;
    d.data = base + WLAN_BUF_LARGE_DATA_OFFSET + HTC_HDR_ROOM;
    for (size_t i = 0; i < words.size(); ++i)
      for (int b = 0; b < 4; ++b) d.data[4 * i + b] = (uint8_t)(words[i] >> (8 * b));
    d.length = (uint16_t)(4 * words.size());
  }
};

// The two tables are registered with a descriptor row per command; every
// command the host sends is refused with a log and the buffer goes back.
TEST_F(ReadyHooks, CoexistenceAndAnqpCommandsAreRefusedWithALog) {
  ASSERT_EQ(0, ready());
  const std::vector<uint32_t> coex = {WMI_COEX_NOP_CMDID,         WMI_COEX_REPORT_AVOID_FREQ_CMDID,
                                      WMI_COEX_CONFIG_CMDID,      WMI_COEX_AVOID_FREQ_ENABLE_CMDID,
                                      WMI_COEX_SAR_LIMITS_CMDID,  WMI_COEX_GET_SAR_LIMITS_CMDID};
  bool coex_listed = false, anqp_listed = false;
  for (const wmi_dispatch_table* t = g_wmi_svc_ctxt->list_head; t; t = t->next) {
    coex_listed |= t == &wlan_coex_wmi_dispatch_table;
    anqp_listed |= t == &wlan_anqp_offload_dispatch_table;
  }
  EXPECT_TRUE(coex_listed);
  EXPECT_TRUE(anqp_listed);
  EXPECT_EQ(0x29001u, wlan_coex_wmi_dispatch_table.lowest_id);
  EXPECT_EQ(0x29007u, wlan_coex_wmi_dispatch_table.highest_id);

  for (uint32_t id : coex) {
    SCOPED_TRACE(id);
    // A SAR-limits command as the host shapes it: fixed part, one element.
    Cmd c({id, 0x2c40000u | 16, 1, 1, 0, 0x120000u | 24, 0x2c60000u | 20, 0, 0, 0, 0, 0});
    EXPECT_EQ(1, WMI_DispatchCmd(1, &c.d));
  }
  EXPECT_TRUE(sim::diag_contains("coex: WMI cmd 0x29001 (len 44) refused"));
  EXPECT_TRUE(sim::diag_contains("coex: WMI cmd 0x29007 (len 44) refused"));

  // 0x18003: the structure passes the check and reaches the offload, which
  // slot id 0xffffffff stops...
  std::vector<uint32_t> anqp(1 + WMI_ANQP_OFFLOAD_CONFIG_CMD_SIZE / 4, 0);
  anqp[0] = WMI_ANQP_OFFLOAD_CONFIG_CMDID;
  anqp[1] = WMITLV_TAG_ANQP_OFFLOAD_CONFIG_CMD << 16 | (WMI_ANQP_OFFLOAD_CONFIG_CMD_SIZE - 4);
  anqp[2] = 0xffffffffu;
  Cmd a(anqp);
  EXPECT_EQ(1, WMI_DispatchCmd(1, &a.d));
  EXPECT_TRUE(sim::diag_contains("ANQP offload: stopped"));
  // ...a stream of another tag is refused by the check itself.
  anqp[1] = 0x1230000u | (WMI_ANQP_OFFLOAD_CONFIG_CMD_SIZE - 4);
  Cmd bad(anqp);
  EXPECT_EQ(1, WMI_DispatchCmd(1, &bad.d));
  EXPECT_TRUE(sim::diag_contains("WMI TLV check: cmd 0x18003 TLV 0 refused"));
}

}  // namespace

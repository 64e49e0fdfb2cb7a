// The device initialisation of WMI init and its module initialisation
// sequence on the device the stack start builds (two MACs): which pools and
// blocks exist for sample resource configurations and their sizes, the
// skip rules of the optional blocks, the handlers registered on the way, and
// a failed allocation ending the initialisation with a status instead of an
// arena assert.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "wlan/offload/bpf_offload.h"
#include "wlan/offload/wlan_beacon_tx_offload.h"

#include "halphy/halphy_api.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread_msg.h"
#include "hw/sim_hw.h"
#include "tests/support/fw_boot.h"
#include "tovu.h"
#include "hostif/wmi/wmi_svc.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_dev_modules.h"
#include "wlan/power/wlan_pps.h"
#include "wlan/device/wlan_init.h"
#include "wlan/device/wlan_init_cfg.h"
#include "whal/whal_main.h"
#include "wlan/device/wlan_dev_api.h"

namespace {

using Words = std::vector<std::pair<uint32_t, uint32_t>>;  // offset, value

uint32_t nodes(const pool_ctxt* p) { return p ? p->node_count : 0; }

class ModuleInit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_boot::os_boot());
    cmnos_intr_infra_init();               // the lower MAC's attach binds its MAC lines
    sim::hw::set_hw_version(0x40010000);  // a two-MAC hardware version
    halphy_test_phy_count = 2;            // with both phys (test-only count)
    d = wlan_dev_init();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(2u, d->mac_count);
    // The WMI service, with which the modules register their command tables.
    _WMI_Init(d);
  }
  // Checks and copies the configuration as WMI init does; false when refused.
  bool apply(const Words& words) {
    wlan_init_request r{};
    r.hw_mode = -1;
    for (auto [off, v] : words) r.words[off / 4] = v;
    if (wlan_init_derive(&r, d->mac_count) != WLAN_INIT_OK) return false;
    wlan_init_apply(d, &r);
    return true;
  }
  int ready(const Words& words) {
    EXPECT_TRUE(apply(words));
    return wlandev_ready(d, -1, nullptr, 0);
  }
  wlan_dev* d = nullptr;
  const wlan_dev_module_blocks& b = g_wlan_dev_module_blocks;
};

// Host vdev count 2 gives V = 3; O = V unless cfg 0xfc says otherwise.
struct Case {
  const char* what;
  Words words;
  std::vector<uint32_t> bmiss;   // n, 8n, n, 6n (empty: no beacon-miss offload)
  uint32_t bpf_count, bpf_size;  // filter records and program bytes (0: no context)
  uint32_t pkt_filter_count;     // 0: no packet filter
  std::vector<uint32_t> tdls;    // t, t (records of cfg 0x80), 43
  uint32_t offload_vdevs;        // O: ARP/NS, traffic monitor (and 2O)
  std::vector<uint32_t> bto;     // 2n, n, n, n, 3n
  uint32_t keepalive, slots;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ModuleInitBlocks : public ModuleInit, public ::testing::WithParamInterface<Case> {};

TEST_P(ModuleInitBlocks, ExistAndAreSizedFromTheConfiguration) {
  const Case& c = GetParam();
  Words words = {{0x04, 2}};
  words.insert(words.end(), c.words.begin(), c.words.end());
  ASSERT_EQ(0, ready(words));
  const uint32_t V = 3;

  std::vector<uint32_t> bmiss;
  for (const pool_ctxt* p : b.bmiss)
    if (p) bmiss.push_back(p->node_count);
  EXPECT_EQ(c.bmiss, bmiss);
  EXPECT_EQ(!c.bmiss.empty(), b.bmiss_hist != nullptr);
  if (c.bpf_count) {
    ASSERT_NE(nullptr, b.bpf);
    EXPECT_EQ(c.bpf_count, nodes(b.bpf->filters));
    EXPECT_EQ(c.bpf_count, nodes(b.bpf->programs));
    EXPECT_EQ(c.bpf_size, b.bpf->program_size);
    EXPECT_EQ(c.bpf_size < 4 ? 4 : (c.bpf_size + 3) / 4 * 4, b.bpf->programs->node_size);
    EXPECT_NE(nullptr, b.bpf->work);
  } else {
    EXPECT_EQ(nullptr, b.bpf);
  }
  EXPECT_EQ(c.pkt_filter_count, b.pkt_filter_count);
  EXPECT_EQ(c.pkt_filter_count ? c.offload_vdevs : 0, nodes(b.pkt_filter));
  std::vector<uint32_t> tdls;
  for (const pool_ctxt* p : b.tdls)
    if (p) tdls.push_back(p->node_count);
  EXPECT_EQ(c.tdls, tdls);
  EXPECT_EQ(c.offload_vdevs, nodes(b.arp_ns));
  EXPECT_EQ(c.offload_vdevs, nodes(b.traffic_mon[0]));
  EXPECT_EQ(2 * c.offload_vdevs, nodes(b.traffic_mon[1]));
  EXPECT_EQ(c.offload_vdevs, nodes(b.csa));
  // The beacon offload's pools: templates of 512 bytes, P2P elements of 256.
  std::vector<uint32_t> bto;
  for (const pool_ctxt* p : {g_bto.tmpl_pool, g_bto.ctxt_pool, g_bto.p2p_ie_pool, g_bto.p2p_rec_pool, g_bto.notif_pool})
    if (p) bto.push_back(p->node_count);
  EXPECT_EQ(c.bto, bto);
  if (g_bto.tmpl_pool) {
    EXPECT_EQ(512u, g_bto.tmpl_pool->node_size);
  }
  if (g_bto.p2p_ie_pool) {
    EXPECT_EQ(256u, g_bto.p2p_ie_pool->node_size);
  }
  EXPECT_EQ(c.keepalive, b.keepalive_count);
  for (uint32_t i = 0; i < c.keepalive; ++i) EXPECT_EQ(1, b.keepalive[i * WLAN_KEEPALIVE_ENTRY_BYTES + 1]) << i;
  EXPECT_EQ(c.slots, b.slot_count);
  for (uint32_t i = 0; i < c.slots; ++i) {
    EXPECT_EQ(1, b.slots[i * WLAN_SLOT_ENTRY_BYTES]) << i;
    EXPECT_EQ(0, b.slots[i * WLAN_SLOT_ENTRY_BYTES + WLAN_SLOT_ENTRY_BYTES - 1]) << i;
  }
  // Counts from V alone.
  EXPECT_EQ(V, nodes(b.pps));
  EXPECT_EQ(V, nodes(b.pmf));
  EXPECT_EQ(V, nodes(b.quiet_ie));
  EXPECT_EQ(V, nodes(b.wlm[0]));
  EXPECT_EQ(6 * V, nodes(b.wlm[1]));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ModuleInitBlocks,
    ::testing::Values(
        Case{"defaults", {}, {}, 2, 4096, 12, {}, 3, {}, 0, 0},
        Case{"beacon miss for two vdevs", {{0x40, 2}}, {2, 16, 2, 12}, 2, 4096, 12, {}, 3, {}, 0, 0},
        Case{"program 0xffffffff: no filter context", {{0xd0, 0xffffffff}}, {}, 0, 0, 12, {}, 3, {}, 0, 0},
        Case{"program 5000 is 4096", {{0xd0, 5000}}, {}, 2, 4096, 12, {}, 3, {}, 0, 0},
        Case{"program 100 stays", {{0xd0, 100}}, {}, 2, 100, 12, {}, 3, {}, 0, 0},
        Case{"program 2 in 4-byte nodes", {{0xd0, 2}}, {}, 2, 2, 12, {}, 3, {}, 0, 0},
        Case{"program 101 in 104-byte nodes", {{0xd0, 101}}, {}, 2, 101, 12, {}, 3, {}, 0, 0},
        Case{"0xfc 5: two filters, O 5", {{0xfc, 5}}, {}, 2, 4096, 12, {}, 5, {}, 0, 0},
        Case{"0xfc 1: one filter", {{0xfc, 1}}, {}, 1, 4096, 12, {}, 1, {}, 0, 0},
        Case{"packet filters 20 are 12", {{0xf8, 20}}, {}, 2, 4096, 12, {}, 3, {}, 0, 0},
        Case{"packet filters 5", {{0xf8, 5}}, {}, 2, 4096, 5, {}, 3, {}, 0, 0},
        Case{"packet filter 0xffffffff: none", {{0xf8, 0xffffffff}}, {}, 2, 4096, 0, {}, 3, {}, 0, 0},
        Case{"TDLS 4 peers of 3 records", {{0x7c, 4}, {0x80, 3}}, {}, 2, 4096, 12, {4, 4, 43}, 3, {}, 0, 0},
        Case{"TDLS 4 peers, no records", {{0x7c, 4}}, {}, 2, 4096, 12, {4, 43}, 3, {}, 0, 0},
        Case{"beacon offload for 2 vdevs", {{0x84, 2}}, {}, 2, 4096, 12, {}, 3, {4, 2, 2, 2, 6}, 0, 0},
        Case{"keep-alive 9 slots are 6, 3 slot entries", {{0x90, 9}, {0x88, 3}}, {}, 2, 4096, 12, {}, 3, {}, 6, 3}),
    [](const ::testing::TestParamInfo<Case>& i) {
      std::string n;
      for (const char* p = i.param.what; *p; ++p) n += isalnum((unsigned char)*p) ? *p : '_';
      return n;
    });

TEST_F(ModuleInit, RegistersItsHandlersAndKeepsItsContexts) {
  ASSERT_EQ(0, ready({{0x04, 2}, {0x7c, 2}, {0x80, 1}}));
  for (uint32_t id : {67u, 72u}) EXPECT_EQ(CMNOS_THREAD_MSG_KIND_DVAL, g_cmnos_thread_msg_handlers[id].kind) << id;
  for (uint32_t id : {42u, 65u}) EXPECT_EQ(CMNOS_THREAD_MSG_KIND_BUF, g_cmnos_thread_msg_handlers[id].kind) << id;
  for (void* slot : {b.ps_sta, b.pm_arbiter, b.smps, b.resmgr, b.rtt, b.beacon_filter, b.wow, b.wow_data, b.gtk,
                     b.scan_sch, b.roam, b.suppl, (void*)b.lpi, b.rmc, b.btm})
    EXPECT_NE(nullptr, slot);
  for (uint32_t m = 0; m < d->mac_count; ++m) {
    EXPECT_EQ(1, d->pdev[m]->initialised);
    EXPECT_EQ(&b.mac_recs[m], d->pdev[m]->mac_rec);
    const auto* pps = static_cast<const wlan_pps_mac_rec*>(d->pdev[m]->pps);
    ASSERT_NE(nullptr, pps);
    EXPECT_EQ(0, pps->map[0]);
    EXPECT_EQ(0xff, pps->map[WLAN_PPS_MAP_BYTES - 1]);
    EXPECT_EQ(uint32_t{WLAN_PPS_STATE_INIT}, pps->state);
    EXPECT_EQ(uint32_t{WLAN_PPS_ARBITER}, pps->arbiter);
  }
  EXPECT_EQ(255, b.chunk_words[0]);
  EXPECT_EQ(100, d->byte_100);
  EXPECT_EQ(40, d->byte_40);
}

// A three-word message 67 parks the thread that runs it: the handler raises
// the first semaphore and returns only once the second is raised.
TEST_F(ModuleInit, TheOffloadParkWaitsForTheResume) {
  ASSERT_EQ(0, ready({{0x04, 2}}));
  const auto park = g_cmnos_thread_msg_handlers[67].fn.dval;
  ASSERT_NE(nullptr, park);
  tovu_sem_t parked, resume;
  tovu_sem_init(&parked, 0);
  tovu_sem_init(&resume, 0);
  std::atomic<bool> back{false};
  std::thread offload([&] {
    park(nullptr, 67, 0, &parked, &resume);
    back = true;
  });
  tovu_sem_wait(&parked);
  EXPECT_FALSE(back.load());
  tovu_sem_post(&resume);
  offload.join();
  EXPECT_TRUE(back.load());
}

// Without room in arena 3 the sequence stops at the first pool or block that
// does not fit and reports it; nothing asserts.
TEST_F(ModuleInit, AFullArenaEndsTheSequenceWithAFailure) {
  ASSERT_TRUE(apply({{0x04, 2}, {0x7c, 32}, {0x80, 16}}));
  ASSERT_EQ(0, wlan_vdev_module_init(d, -1, nullptr, 0));
  while (cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, 1024)) {
  }
  EXPECT_NE(0, wlan_dev_module_init(d));
}

// The same at WMI init: the ready status is WLAN_INIT_NO_MEMORY.
// Room is left for the fixed blocks before the vdev module (timeout
// detection, the module-id map), not for what the host's counts size.
TEST_F(ModuleInit, AFullArenaGivesAFailedReady) {
  const uint32_t left = cmnos_allocram_get_arena(CMNOS_ARENA_GENERAL)->remaining;
  ASSERT_GT(left, 4096u);
  ASSERT_NE(nullptr, cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, left - 4096));
  EXPECT_EQ(int{WLAN_INIT_NO_MEMORY}, ready({{0x04, 2}}));
}

}  // namespace

namespace {
// Services 124 and 205 follow the MAC hardware's feature, which the
// hardware versions of the early list never have; their neighbours are
// announced regardless.
TEST_F(ModuleInit, HardwareFeatureServicesFollowTheMacHardware) {
  ASSERT_FALSE(whal_hw_feature_enabled());
  EXPECT_FALSE(wlan_pdev_wmi_service_set(d, 124));
  EXPECT_FALSE(wlan_pdev_wmi_service_set(d, 205));
  EXPECT_TRUE(wlan_pdev_wmi_service_set(d, 126));
  EXPECT_TRUE(wlan_pdev_wmi_service_set(d, 207));
}
}  // namespace

namespace {
// The device context over hardware versions around the three early ones
// (service 114 is left out on exactly those) and chip tables whose board
// data leaves hardware mode 1 or 2 without PHYs: the usable-mode count
// (modes 0, 1, 2 of this chip; mode 3 is never counted), the DBS and SBS
// capability words, and the summary words' bit 7 (mode 1) and bit 6 (mode 2).
// Clears hardware mode m's phy mask where the board data's disable mask
// clears it: the low byte after the mode id word at m x 112 bytes of the
// chip table's bytes.
inline void ClearModePhyMask(uint32_t m) { halphy_reset_ChipParamTableRw(0)[m * 112 + 4] = 0; }

struct DevInitCase {
  const char* what;
  uint32_t hw_version;
  uint32_t cleared_modes;  // bit m: mode m's phy mask cleared in the chip table
  bool service_114;
  uint32_t usable_modes, cap_word0, cap_word1;
};
void PrintTo(const DevInitCase& c, std::ostream* os) { *os << c.what; }

class DevInit : public ::testing::TestWithParam<DevInitCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_boot::os_boot());
    cmnos_intr_infra_init();
    sim::hw::set_hw_version(GetParam().hw_version);
    halphy_test_phy_count = 2;
    saved_ = halphy_chip_param_table;
    for (uint32_t m = 1; m < HALPHY_HW_MODES; ++m)
      if (GetParam().cleared_modes >> m & 1) ClearModePhyMask(m);
    d = wlan_dev_init();
  }
  void TearDown() override { halphy_chip_param_table = saved_; }
  halphy_chip_param_table_t saved_{};
  wlan_dev* d = nullptr;
};

TEST_P(DevInit, ServicesModeCountAndCapabilityWords) {
  const DevInitCase& c = GetParam();
  ASSERT_NE(nullptr, d);
  ASSERT_EQ(2u, d->mac_count);
  EXPECT_EQ(c.service_114, wlan_pdev_wmi_service_set(d, 114));
  EXPECT_TRUE(wlan_pdev_wmi_service_set(d, 112));
  EXPECT_TRUE(wlan_pdev_wmi_service_set(d, 126));
  EXPECT_EQ(c.usable_modes, d->hw_mode_count);
  EXPECT_EQ(c.cap_word0, d->hw_cap_words[0]);
  EXPECT_EQ(c.cap_word1, d->hw_cap_words[1]);
  EXPECT_EQ(0u, d->hw_mode_summary[0] & 0xc0);
  // Bits 7 and 6 mark modes 1 and 2 whether or not they have PHYs; an
  // empty mode has nothing else.
  EXPECT_EQ(c.cleared_modes & 2 ? 0x80u : d->hw_mode_summary[1], d->hw_mode_summary[1] | 0x80);
  EXPECT_EQ(0x80u, d->hw_mode_summary[1] & 0xc0);
  EXPECT_EQ(c.cleared_modes & 4 ? 0x40u : d->hw_mode_summary[2], d->hw_mode_summary[2] | 0x40);
  EXPECT_EQ(0x40u, d->hw_mode_summary[2] & 0xc0);
  EXPECT_EQ(0u, d->hw_mode_summary[3]) << "mode 3 has no summary word";
}
INSTANTIATE_TEST_SUITE_P(
    Versions, DevInit,
    ::testing::Values(DevInitCase{"Early40000000", 0x40000000, 0, false, 3, 0xf8000000, 0xb8000000},
                      DevInitCase{"After40000000", 0x40000001, 0, true, 3, 0xf8000000, 0xb8000000},
                      DevInitCase{"Early40010000", 0x40010000, 0, false, 3, 0xf8000000, 0xb8000000},
                      DevInitCase{"After40010000", 0x40010001, 0, true, 3, 0xf8000000, 0xb8000000},
                      DevInitCase{"Early40010002", 0x40010002, 0, false, 3, 0xf8000000, 0xb8000000},
                      DevInitCase{"After40010002", 0x40010003, 0, true, 3, 0xf8000000, 0xb8000000},
                      DevInitCase{"NoMode2", 0x40010001, 1u << 2, true, 2, 0x98000000, 0xb8000000},
                      DevInitCase{"NoMode1", 0x40010001, 1u << 1, true, 2, 0x60000000, 0},
                      DevInitCase{"NoMode1Or2", 0x40010001, 1u << 1 | 1u << 2, true, 1, 0, 0}),
    [](const ::testing::TestParamInfo<DevInitCase>& i) { return std::string(i.param.what); });
}  // namespace

namespace {
// The lower MAC after WMI init in the host's hardware mode: the switch to
// the mode's lower-MAC number (host mode 1 is lower-MAC mode 2, mode 2 is
// 3), each MAC on its first channel (2412 MHz 11g when any mode gives it a
// 2.4 GHz PHY, else 5220 MHz 11a; centred on the primary; the bytes 5 and
// 10) with the chain masks of its PHY's band in the mode, and the value
// 3072 in each MAC's context. This chip's mode 1 has a 5 GHz PHY 0 on
// chain 1 and a 2.4 GHz PHY 1 on chain 0, mode 2 two 5 GHz PHYs (chains 1
// and 0), PHY 0 here transmitting on chains 0 and 1; without mode 1 the
// second MAC serves 5 GHz alone.
struct AttachCase {
  const char* what;
  uint32_t cleared_modes;
  int32_t host_mode;
  uint32_t wal_mode, hw_mode_index;
  uint16_t mhz[2];
  uint32_t phy_mode[2];
  uint16_t tx[2], rx[2];  // each MAC's transmit and receive masks
};
void PrintTo(const AttachCase& c, std::ostream* os) { *os << c.what; }

class DevAttach : public ::testing::TestWithParam<AttachCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_boot::os_boot());
    cmnos_intr_infra_init();
    sim::hw::set_hw_version(0x40010000);
    halphy_test_phy_count = 2;
    saved_ = halphy_chip_param_table;
    for (uint32_t m = 1; m < HALPHY_HW_MODES; ++m)
      if (GetParam().cleared_modes >> m & 1) ClearModePhyMask(m);
    // PHY 0 of the host's mode transmits on both 5 GHz chains, so that its
    // transmit and receive masks differ.
    halphy_chip_param_table.mode[GetParam().host_mode].phy[0].tx_chainmask_5g = 0x3;
    d = wlan_dev_init();
    ASSERT_NE(nullptr, d);
    _WMI_Init(d);
  }
  void TearDown() override { halphy_chip_param_table = saved_; }
  halphy_chip_param_table_t saved_{};
  wlan_dev* d = nullptr;
};

TEST_P(DevAttach, EachMacOnItsFirstChannelWithTheModesChainMasks) {
  const AttachCase& c = GetParam();
  wlan_init_request r{};
  r.hw_mode = -1;
  r.words[0x04 / 4] = 2;
  ASSERT_EQ(uint32_t{WLAN_INIT_OK}, wlan_init_derive(&r, d->mac_count));
  wlan_init_apply(d, &r);
  ASSERT_EQ(0, wlandev_ready(d, c.host_mode, nullptr, 0));
  EXPECT_EQ(c.hw_mode_index, d->hw_mode_index);
  EXPECT_EQ(c.wal_mode, g_wal_soc->hw_mode);
  for (uint32_t m = 0; m < 2; ++m) {
    SCOPED_TRACE("MAC " + std::to_string(m));
    ASSERT_NE(nullptr, d->wal_devs[m]);
    EXPECT_EQ(d->wal_devs[m], d->pdev[m]->wal);
    EXPECT_EQ(3072u, d->pdev[m]->value_3072);
    const wal_channel& ch = d->wal_devs[m]->cur_chan;
    EXPECT_EQ(c.mhz[m], ch.mhz);
    EXPECT_EQ(c.mhz[m], ch.band_center_freq1);
    EXPECT_EQ(c.phy_mode[m], ch.phy_mode);
    EXPECT_EQ(5, ch.reg_info[0]);
    EXPECT_EQ(10, ch.reg_info[1]);
    EXPECT_EQ(c.rx[m], halphy_phy_state[m].pdev_chain_param[0]) << "receive";
    EXPECT_EQ(c.tx[m], halphy_phy_state[m].pdev_chain_param[1]) << "transmit";
  }
}
INSTANTIATE_TEST_SUITE_P(
    Modes, DevAttach,
    ::testing::Values(AttachCase{"DbsHostMode1", 0, 1, 2, 1, {2412, 2412}, {1, 1}, {0x3, 0x1}, {0x2, 0x1}},
                      AttachCase{"SecondMacOnly5GHzHostMode2", 1u << 1, 2, 3, 2, {2412, 5220}, {1, 0}, {0x3, 0x1},
                                 {0x2, 0x1}}),
    [](const ::testing::TestParamInfo<AttachCase>& i) { return std::string(i.param.what); });
}  // namespace

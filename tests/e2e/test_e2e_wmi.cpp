// WMI after the host's driver-mode request, as the host sees it: the
// firmware booted by its process entry and taken by the shared host
// bring-up (host/wmi/wmi_bringup.h) over the remote-region path, the
// typical WLAN configuration and driver mode 0 (or 1). Nothing is done on
// the firmware's side by hand: the stack start hands HTC its receive
// buffers, "WLAN RT" starts HTC and the threads serve the copy engines of
// their pipes, so the host's READY, connections, set-up completion and WMI
// init reach the ready event.
//
// The start-up events carry the device view the stack start registered
// (checked against it, hardware-mode table included); WMI init answers with
// ready (status, ABI version, derived counts) and the calibration data
// event; configurations outside the bounds and a second init are refused
// with their status.
#include <algorithm>
#include <cstring>
#include <optional>

#include "ctrl/ctrl_restart.h"
#include "e2e_fixture.h"
#include "hw/sim_hw.h"
#include "halphy/interim.h"
#include "hw/sim_intmux.h"
#include "hw/sim_mac.h"
#include "wal/core/interim.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/wal_bb_wdog.h"
#include "wal/core/wal_phy_dev.h"
#include "wal/core/wal_soc_dev.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_thread.h"
#include "os/wlan_dbglog.h"
#include "platform/plat_restart.h"
#include "wlan/device/wlan_dev.h"
#include "wlan/device/wlan_wls.h"
#include "wmi/wmi_bringup.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using wmi_host::InitCmd;

constexpr uint32_t kBandsBoth = 3;                // the device view: 5 GHz (bit 0) and 2.4 GHz (bit 1)
constexpr uint32_t kTwoMacVersion = 0x40010000;    // hardware version with two MACs

class WmiFixture : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    // A two-MAC hardware version: the device view below has the two-MAC mode.
    sim::hw::set_hw_version(kTwoMacVersion);
  }
  void TearDown() override {
    if (HasFailure() && wmi)
      for (const auto& e : wmi->errors()) std::fprintf(stderr, "  host: %s\n", e.c_str());
    E2E::TearDown();
  }

  // Boot, bring-up to firmware ready, the WLAN configuration and the driver
  // mode; then HTC and the start-up events.
  void StartWithWmi(uint32_t mode) {
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
    host::wmi::BringupOptions opt;
    opt.driver_mode = mode;
    ASSERT_EQ("", wmi->to_fw_ready(opt));
    ASSERT_EQ("", wmi->mode_request(mode));
    ASSERT_EQ(g_plat_ctxt.svc_state, 12);
    ASSERT_EQ(cmnos_thread_count(), 9u);
    ASSERT_EQ("", wmi->connect(opt));
  }

  // WMI events the host received and took.
  std::vector<wmi_host::Event> events() { return wmi->take_events(); }

  // Sends WMI init; the events that answer it.
  std::vector<wmi_host::Event> Init(const InitCmd& cmd) {
    (void)events();  // what came before
    EXPECT_EQ("", wmi->init(cmd));
    return events();
  }

  void ExpectClean() {
    EXPECT_TRUE(wmi->errors().empty());
    EXPECT_FALSE(wmi->stalled());
    EXPECT_EQ(0, sim::fatal_count());
  }

  static InitCmd WithCfg(const std::vector<std::pair<uint32_t, uint32_t>>& cfg) {
    InitCmd c;
    for (auto [off, v] : cfg) c.cfg.set(off, v);
    return c;
  }

  std::unique_ptr<WmiBringup> wmi;
};

class MissionWmi : public WmiFixture, public ::testing::WithParamInterface<uint32_t> {};

// Service ready carries the capabilities of the view the WLAN start
// registered; the service start saw the real driver mode (mode 1 rebuilds the
// debug log), and after the ready event the log reports to the host (any mode
// but the cold-boot calibration). An echo shows the command path as well.
TEST_P(MissionWmi, ReportsTheRegisteredDeviceViewAndTheDriverMode) {
  const uint32_t mode = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(mode));
  EXPECT_EQ(mode, plat_get_driver_mode());
  EXPECT_EQ(mode == PLAT_DRIVER_MODE_FTM, sim::diag_contains("WMI: driver mode 1, debug log rebuilt"));
  EXPECT_EQ(0u, g_wlan_log.host_reporting);

  // The four start-up events of the set-up completion; service ready
  // carries the view the device context registered (two spatial streams,
  // two hardware modes, the service bits of the stack start).
  auto ev = events();
  std::vector<uint32_t> ids;
  for (const auto& e : ev) ids.push_back(e.id);
  EXPECT_EQ((std::vector<uint32_t>{0x3, 0x1, 0x4009, 0x4022}), ids);
  const auto& sr = wmi->service_ready();
  ASSERT_TRUE(sr.has_value());
  EXPECT_EQ(kBandsBoth, sr->band_cap);
  EXPECT_EQ(2u, sr->max_ss);
  EXPECT_EQ(2u, sr->hw_modes);
  EXPECT_EQ(g_wlan_dev->hw_mode_count, sr->hw_modes);
  EXPECT_EQ("VTR_ML", sr->name);
  ASSERT_FALSE(sr->service_bitmap.empty());
  EXPECT_EQ(g_wlan_dev->svc_low[0], sr->service_bitmap[0]);
  EXPECT_EQ(0u, g_wlan_log.host_reporting);

  ev = Init(InitCmd::typical());
  ASSERT_EQ(2u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(0u, rd->status);
  EXPECT_EQ(0x401fu, ev[1].id);
  EXPECT_EQ(1u, g_wlan_log.host_reporting);

  ASSERT_TRUE(wmi->send(wmi_host::build_echo(0x5a5a)));
  auto echo = wmi->wait_event(0x1d001);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(0x5a5au, echo->tlvs[0].word(0));
  EXPECT_TRUE(events().empty());
  ExpectClean();
}

// A configuration outside the bounds (17 vdevs) gets a ready event with a
// failure status before the device attaches anything, and nothing else: the
// refused init sets nothing, so the host's corrected init is the one init
// (ready with status 0, then the calibration data event, 1144 bytes, class
// 0); a third is refused as repeated with its own status and no second
// calibration event.
TEST_P(MissionWmi, InitRefusesABadConfigurationThenTakesTheCorrectedOneOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));

  auto ev = Init(WithCfg({{0x04, 17}, {0x114, 1}}));
  ASSERT_EQ(1u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(2u, rd->status);  // the vdev count
  EXPECT_EQ(nullptr, g_wlan_dev->vdevs[0]);
  EXPECT_EQ(0u, g_wlan_dev->vdev_count);

  ev = Init(WithCfg({{0x04, 2}, {0x08, 8}}));
  ASSERT_EQ(2u, ev.size());
  const auto ok = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(ok.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(0u, ok->status);
  EXPECT_EQ(0x401fu, ev[1].id);
  EXPECT_EQ(3u, g_wlan_dev->vdev_count);
  EXPECT_NE(nullptr, g_wlan_dev->vdevs[2]);

  ev = Init(WithCfg({{0x04, 2}}));
  ASSERT_EQ(1u, ev.size());
  const auto again = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(again.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(7u, again->status);  // repeated
  EXPECT_EQ(3u, g_wlan_dev->vdev_count);
  ExpectClean();
}

// A configuration within the bounds: the device initialisation runs and the
// ready event reports success with the derived counts.
TEST_P(MissionWmi, InitWithinTheBoundsIsReady) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));

  auto ev = Init(WithCfg({{0x04, 2}, {0x08, 8}}));
  ASSERT_EQ(2u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(0u, rd->status);
  EXPECT_EQ(8u, rd->host_peers);
  EXPECT_EQ(3u * g_wlan_dev->mac_count, rd->self_peers);  // one per vdev and MAC
  EXPECT_EQ(0x401fu, ev[1].id);
  EXPECT_EQ(3u, g_wlan_dev->vdev_count);
  EXPECT_NE(nullptr, g_wlan_dev->vdevs[2]);
  // The WLAN-service threads start in mission mode, never in mode 1.
  const bool mission = GetParam() == PLAT_DRIVER_MODE_MISSION;
  for (uint32_t i = 0; i < WLAN_WLS_THREADS; ++i) EXPECT_EQ(mission, g_wlan_wls_threads.made[i] != 0) << i;
  EXPECT_EQ(mission, sim::diag_contains("WMI init: 3 service threads started"));
  ExpectClean();
}

// A restart after WMI init stops the service threads it started (they are
// joined) and returns to firmware ready without a fatal error.
TEST_P(MissionWmi, RestartAfterInitStopsTheServiceThreads) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));
  ASSERT_EQ(2u, Init(WithCfg({{0x04, 2}, {0x08, 8}})).size());
  plat_set_rejuvenate_signal(2, 7, 200, "after_init");
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(Client().take_indication(kRejuvenateInd).has_value());
  ASSERT_TRUE(Client().request(kRejuvenateAck, build_rejuvenate_ack()).success());
  EXPECT_TRUE(Client().take_indication(kFwReadyInd).has_value());
  for (uint32_t i = 0; i < WLAN_WLS_THREADS; ++i) EXPECT_EQ(0, g_wlan_wls_threads.made[i]) << i;
  EXPECT_EQ(0, sim::fatal_count());
}

// Arena 3 without room for what the host's counts size: the ready event
// carries the allocation failure, no fatal error, no service thread.
TEST_P(MissionWmi, InitWithoutRoomGivesAFailedReady) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));
  // The firmware is idle: what is left of arena 3 but 4096 bytes goes.
  const uint32_t left = cmnos_allocram_get_arena(CMNOS_ARENA_GENERAL)->remaining;
  ASSERT_GT(left, 4096u);
  ASSERT_NE(nullptr, cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, left - 4096));
  auto ev = Init(WithCfg({{0x04, 2}, {0x08, 8}}));
  ASSERT_FALSE(ev.empty());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(8u, rd->status);
  for (uint32_t i = 0; i < WLAN_WLS_THREADS; ++i) EXPECT_EQ(0, g_wlan_wls_threads.made[i]) << i;
  ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(Modes, MissionWmi, ::testing::Values(PLAT_DRIVER_MODE_MISSION, PLAT_DRIVER_MODE_FTM),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           return i.param == PLAT_DRIVER_MODE_MISSION ? std::string("Mission") : std::string("Ftm");
                         });

using MissionWmiStartup = WmiFixture;

uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
  return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}
size_t wire_len(const wmi_host::Event& e) {
  size_t n = 0;
  for (const auto& t : e.tlvs) n += 4 + t.value.size();
  return n;
}

// The start-up events of a mode-0 boot, word by word against the device
// view the stack start registered: service available with the services
// from 128 up, service ready with the hardware-mode summary of the
// device's table, the extended service ready with one record per present
// mode and one PHY record per MAC of each mode (the two-MAC device needs
// more than the 512 bytes one mode with one PHY takes), the second
// extended service ready.
TEST_F(MissionWmiStartup, StartupEventsCarryTheDeviceViewAndItsHardwareModeTable) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(PLAT_DRIVER_MODE_MISSION));
  const wlan_dev* d = g_wlan_dev;
  const wmi_dev_info& v = d->wmi_info;
  auto ev = events();
  ASSERT_EQ(4u, ev.size());

  // Service available: services 128 to 255, then the words of 256 and up.
  const wmi_host::Event& sa = ev[0];
  ASSERT_EQ(0x3u, sa.id);
  ASSERT_EQ(2u, sa.tlvs.size());
  EXPECT_EQ(559u, sa.tlvs[0].tag);
  const auto avail = wmi_host::parse_service_available(sa);
  ASSERT_TRUE(avail.has_value());
  EXPECT_EQ(128u, avail->first);
  EXPECT_EQ(std::vector<uint32_t>(d->svc_ext, d->svc_ext + 4), avail->ext);
  EXPECT_EQ(std::vector<uint32_t>(d->svc_ext2, d->svc_ext2 + 4), avail->ext2);
  EXPECT_TRUE(avail->has(220));  // the second extended service ready is announced
  EXPECT_TRUE(avail->has(231));

  // Service ready: 328 bytes, 4 + 4k for the k usable hardware modes.
  const wmi_host::Event& sr = ev[1];
  ASSERT_EQ(0x1u, sr.id);
  const auto s = wmi_host::parse_service_ready(sr);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(0x331e06a8u, s->fw_version);
  EXPECT_EQ("VTR_ML", s->name);
  EXPECT_EQ(v.band_cap, s->band_cap);
  EXPECT_EQ(std::max(v.max_ss[0], v.max_ss[1]), s->max_ss);
  EXPECT_EQ(v.has_mem_req != 0, s->mem_req);
  EXPECT_EQ(d->hw_mode_count, s->hw_modes);
  EXPECT_EQ(std::vector<uint32_t>(d->hw_mode_summary, d->hw_mode_summary + d->hw_mode_count), s->hw_mode_words);
  EXPECT_EQ(std::vector<uint32_t>(d->svc_low, d->svc_low + 32), s->service_bitmap);
  EXPECT_TRUE(wmi_host::service_ready_has(*s, 77));
  EXPECT_EQ(328u + 4 + 4 * d->hw_mode_count, wire_len(sr));
  const wmi_host::Tlv& f = sr.tlvs[0];
  // Value word i is structure word i + 1.
  const std::pair<int, uint32_t> words[] = {{1, 0x01000000}, {2, 1296}, {8, v.target_cap_word9}, {10, v.caps[0]},
                                            {11, v.caps[1]}, {12, v.caps[2]}, {13, 63}, {14, 63}, {15, 0},
                                            {17, 512}, {19, 68}, {20, 0}, {27, 189}, {28, d->hw_mode_count},
                                            {31, v.mac_core_cfg0}};
  for (auto [w, val] : words) EXPECT_EQ(val, f.word(w)) << "structure word " << w + 1;
  EXPECT_EQ(std::vector<uint8_t>(v.hal_reg_caps, v.hal_reg_caps + WMI_HAL_REG_CAPS_LEN), sr.tlvs[1].value);
  EXPECT_EQ(v.has_mem_req ? 20u : 0u, sr.tlvs[3].value.size());

  // Extended service ready: modes 0 and 1 of the table, a PHY record per
  // MAC of each mode, the MACs' regulatory records.
  const wmi_host::Event& ext = ev[2];
  ASSERT_EQ(0x4009u, ext.id);
  const uint32_t tags[] = {428, 530, 18, 18, 532, 18, 18, 18, 18, 700, 18};
  ASSERT_EQ(std::size(tags), ext.tlvs.size());
  for (size_t i = 0; i < ext.tlvs.size(); i++) EXPECT_EQ(tags[i], ext.tlvs[i].tag) << i;
  EXPECT_EQ(v.ext_caps[0], ext.tlvs[0].word(0));
  EXPECT_EQ(v.ext_caps[1], ext.tlvs[0].word(1));
  EXPECT_EQ(16u, ext.tlvs[0].word(16));
  const auto modes = wmi_host::parse_struc_array(ext.tlvs[2]);
  const auto phys = wmi_host::parse_struc_array(ext.tlvs[3]);
  uint32_t h = 0, p = 0;
  for (uint32_t m = 0; m < 2; m++) {
    if (!v.hw_modes[m].present) continue;
    ASSERT_LT(h, modes.size());
    EXPECT_EQ(529u, modes[h].tag);
    EXPECT_EQ(m, modes[h].word(0));
    EXPECT_EQ(v.hw_modes[m].phy_map, modes[h].word(1));
    EXPECT_EQ(m, modes[h].word(2));  // modes 0 and 1 map to themselves
    h++;
    for (uint32_t mac = 0; mac < 2; mac++) {
      if (!(v.hw_modes[m].phy_map >> mac & 1)) continue;
      ASSERT_LT(p, phys.size());
      EXPECT_EQ(528u, phys[p].tag);
      const uint8_t* rec = v.hw_modes[m].mac_phy_caps[mac];
      EXPECT_EQ(std::vector<uint8_t>(rec + 4, rec + WMI_MAC_PHY_CAPS_BYTES), phys[p].value) << "mode " << m;
      p++;
    }
  }
  EXPECT_EQ(2u, h);  // the device's two modes
  EXPECT_EQ(3u, p);  // one PHY in mode 0, two in mode 1
  EXPECT_EQ(h, ext.tlvs[1].word(0));
  EXPECT_EQ(modes.size(), h);
  EXPECT_EQ(phys.size(), p);
  EXPECT_EQ(v.mac_count, ext.tlvs[4].word(0));
  const auto reg = wmi_host::parse_struc_array(ext.tlvs[5]);
  ASSERT_EQ(v.mac_count, reg.size());
  for (uint32_t mac = 0; mac < v.mac_count; mac++) {
    EXPECT_EQ(mac, reg[mac].word(0));
    for (uint32_t i = 0; i < WMI_REG_CAPS_EXT_WORDS; i++) EXPECT_EQ(v.mac_reg_caps[mac][i], reg[mac].word(1 + i));
  }
  uint32_t c = 0;
  for (uint32_t mac = 0; mac < v.mac_count; mac++) c += v.mac_extra[mac][3] != 0;
  EXPECT_EQ(136u + 16 * h + 240 * p + 44 * v.mac_count + 20 * c, wire_len(ext));
  EXPECT_EQ(v.board_byte_4490, ext.tlvs[9].word(0));

  // Second extended service ready: 68 bytes, the board word first.
  const auto ext2 = wmi_host::parse_service_ready_ext2(ev[3]);
  ASSERT_TRUE(ext2.has_value());
  ASSERT_EQ(17u, ext2->words.size());
  uint32_t board = 0;
  if (v.board_ext2_valid) std::memcpy(&board, v.board_ext2, 4);
  EXPECT_EQ(board, ext2->words[0]);
  ExpectClean();
}

// Ready after a good init: the device address, the firmware's ABI version
// whatever the host's, the derived peer counts; then the calibration data
// event, 1144 bytes: the 0x318 structure {1128, flags 0} and 1128 bytes.
TEST_F(MissionWmiStartup, ReadyCarriesTheAbiVersionAndTheCalibrationDataFollows) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(PLAT_DRIVER_MODE_MISSION));
  InitCmd cmd = InitCmd::typical();
  cmd.abi1 = 0x511;  // a newer host: the reply still carries the firmware's version
  auto ev = Init(cmd);
  ASSERT_EQ(2u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value());
  EXPECT_EQ(0u, rd->status);
  EXPECT_EQ(0, std::memcmp(g_wlan_dev->wmi_info.mac_addr, rd->mac, 6));
  EXPECT_EQ(0x1000000u, rd->abi[0]);
  EXPECT_EQ(0x510u, rd->abi[1]);
  EXPECT_EQ("VTR_ML", rd->abi_namespace);
  EXPECT_EQ(8u, rd->host_peers);
  EXPECT_EQ(3u * g_wlan_dev->mac_count, rd->self_peers);
  EXPECT_EQ(80u, wire_len(ev[0]));  // no extra MAC addresses
  EXPECT_TRUE(sim::diag_contains("WMI init: host ABI 1000000.511 differs"));

  const wmi_host::Event& cal = ev[1];
  ASSERT_EQ(0x401fu, cal.id);
  ASSERT_EQ(2u, cal.tlvs.size());
  EXPECT_EQ(0x318u, cal.tlvs[0].tag);
  EXPECT_EQ(8u, cal.tlvs[0].value.size());
  EXPECT_EQ(17u, cal.tlvs[1].tag);
  EXPECT_EQ(1144u, wire_len(cal));
  const auto cd = wmi_host::parse_cal_data(cal);
  ASSERT_TRUE(cd.has_value());
  EXPECT_EQ(1128u, cd->data_len);
  EXPECT_EQ(0u, cd->flags);
  EXPECT_EQ(1128u, cd->data.size());
  EXPECT_EQ(1128u, le32(cal.tlvs[0].value, 0));
  EXPECT_TRUE(sim::diag_contains("wlan_cold_boot_cal_data_event() status=0 (0: success)"));
  ExpectClean();
}

// Configurations the device cannot take, each in its own boot (a second
// init is refused whatever it carries): the ready event carries the reason,
// the calibration data still follows, and no vdev is attached. The
// hardware-mode and band-to-MAC cases go through TLVs 4 and 5 of the
// command. For contrast, accepted: both MACs of mode 1 on their bands, and
// the configuration of an older host (shorter: padded with zeros) and of a
// newer one (longer: its words beyond the firmware's structure unread).
struct InitCase {
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> cfg;   // over the typical configuration
  std::optional<uint32_t> hw_mode;
  std::vector<wmi_host::BandToMac> b2m;
  uint32_t status;
  uint32_t cfg_bytes = wmi_host::kResCfgBytes;      // the host's revision of the structure
};
const InitCase kInitCases[] = {
    {"HostVdevsAndTheFirmwaresOwnAbove16", {{0x04, 16}}, {}, {}, 2},
    {"PeerRowsAbove255", {{0x08, 250}}, {}, {}, 3},
    {"SlotTableAboveItsBound", {{0x88, 65}}, {}, {}, 4},
    {"HardwareModeWithoutPhys", {}, 5, {}, 5},
    {"Pdev3", {}, 1, {{3, 5180, 5825}}, 6},
    {"TwoGhzMacStartingAt5180", {}, 1, {{1, 5180, 5825}, {2, 5180, 5825}}, 6},
    {"Mode1EachMacItsBand", {}, 1, {{1, 5180, 5825}, {2, 2412, 2484}}, 0},
    {"ShorterConfigurationOfAnOlderHost", {}, {}, {}, 0, 0x20},
    {"LongerConfigurationOfANewerHost", {{0x180, 0xffffffff}}, {}, {}, 0, 400},
    {"LongerConfigurationStillChecked", {{0x04, 17}, {0x180, 1}}, {}, {}, 2, 400},
    {"TidContextsAboveTheirBound", {{0x18, 1025}}, {}, {}, 4},
    // Every bounded count at its bound at once goes through the lower MAC's
    // attach, but the general arena (2.5 MiB) is then too small for the
    // modules after it: the host hears "no memory" and nothing is left made.
    {"LargestBoundedConfiguration",
     {{0x04, 15}, {0x08, 223}, {0x18, 1024}, {0x5c, 1024}, {0x40, 16}, {0x70, 16}, {0x7c, 32}, {0x80, 16},
      {0x84, 16}, {0x88, 64}, {0xfc, 16}},
     {}, {}, 8},
    // The same with fewer peers fits: every other count at its bound.
    {"LargeConfigurationThatFits",
     {{0x04, 15}, {0x08, 160}, {0x18, 1024}, {0x5c, 1024}, {0x40, 16}, {0x70, 16}, {0x7c, 32}, {0x80, 16},
      {0x84, 16}, {0x88, 64}, {0xfc, 16}},
     {}, {}, 0},
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class InitBounds : public WmiFixture, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitBounds, ReadyCarriesTheReason) {
  const InitCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(PLAT_DRIVER_MODE_MISSION));
  InitCmd cmd = InitCmd::typical();
  if (c.cfg_bytes != wmi_host::kResCfgBytes) {
    cmd.cfg = wmi_host::ResourceConfig(c.cfg_bytes);
    cmd.cfg.set(wmi_host::kCfgVdevs, 2);
    cmd.cfg.set(wmi_host::kCfgPeers, 8);
  }
  for (auto [off, v] : c.cfg) ASSERT_TRUE(cmd.cfg.set(off, v));
  cmd.hw_mode = c.hw_mode;
  cmd.band_to_mac = c.b2m;
  auto ev = Init(cmd);
  // A configuration the check refuses is answered by the ready event alone;
  // the calibration data follow an accepted one, even when its set-up then
  // ran out of memory (status 8).
  const bool accepted = c.status == 0 || c.status == 8;
  ASSERT_EQ(accepted ? 2u : 1u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(c.status, rd->status);
  if (accepted) {
    EXPECT_EQ(0x401fu, ev[1].id);
  }
  if (c.status) {
    EXPECT_EQ(0u, g_wlan_dev->vdev_count);
    EXPECT_EQ(nullptr, g_wlan_dev->vdevs[0]);
  } else if (c.cfg.empty() || c.cfg[0].first != 0x04) {
    EXPECT_EQ(3u, g_wlan_dev->vdev_count);
    EXPECT_EQ(8u, rd->host_peers);
    EXPECT_EQ(c.hw_mode.value_or(0), g_wlan_dev->hw_mode_index);
  }
  ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(Cases, InitBounds, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase>& i) { return std::string(i.param.name); });

// The lower MAC that WMI init attached: one SoC, a pdev per MAC, and each
// MAC's interrupt line served on "WLAN RT": a source raised in the MAC model
// runs the handler of its logical bit there.
constexpr uint32_t kRunMsg = 84;  // runs a test body on "WLAN RT"
int32_t g_intr_thread[2] = {-2, -2};
uint32_t on_bit30_mac0(wal_pdev*) { return g_intr_thread[0] = cmnos_thread_self_id(), 0; }
uint32_t on_bit30_mac1(wal_pdev*) { return g_intr_thread[1] = cmnos_thread_self_id(), 0; }
void run_on_rt(void (*body)()) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(
      kRunMsg, [](void*, uint32_t, uint64_t, void* p1, void*) { reinterpret_cast<void (*)()>(p1)(); });
  cmnos_thread_msg_send_by_any(cmnos_thread_find_by_name("WLAN RT"), kRunMsg, 0, 0, reinterpret_cast<void*>(body),
                               nullptr);
  ASSERT_TRUE(sim::wait_idle());
}

TEST_P(MissionWmi, InitAttachesTheLowerMacAndItsInterruptsReachWlanRt) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));
  ASSERT_EQ(2u, Init(WithCfg({{0x04, 2}, {0x08, 8}})).size());
  ASSERT_NE(nullptr, g_wal_soc);
  ASSERT_EQ(2u, g_wal_soc->num_macs);
  EXPECT_EQ(g_wlan_dev->wal_devs[1], g_wal_soc->pdev[1]);
  run_on_rt([] {
    wal_pdev_set_intr_callback(g_wal_soc->pdev[0], 1u << 30, on_bit30_mac0);
    wal_pdev_set_intr_callback(g_wal_soc->pdev[1], 1u << 30, on_bit30_mac1);
  });
  for (uint32_t m = 0; m < 2; ++m) {
    const uint64_t fired = sim::hw::mac::fired(m);
    ASSERT_TRUE(sim::hw::mac::raise(m, 11, 0));
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(fired + 1, sim::hw::mac::fired(m));
    EXPECT_EQ(0, g_intr_thread[m]) << "MAC " << m << " on WLAN RT";
    EXPECT_EQ(0u, sim::hw::mac::status(m, 11)) << "acknowledged";
  }
  // The hardware-glue interrupts (multiplexer sources 10 and 11) run the
  // baseband watchdog DSR of their pdev.
  const uint32_t dsrs = g_wal_bb_wdog_count;
  ASSERT_TRUE(sim::hw::intmux::raise(10));
  ASSERT_TRUE(sim::hw::intmux::raise(11));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(dsrs + 2, g_wal_bb_wdog_count);
  ExpectClean();
}

// A one-MAC hardware version: the device and the lower MAC have one MAC,
// and WMI init is ready.
TEST_P(MissionWmi, InitIsReadyOnAOneMacVersion) {
  sim::hw::set_hw_version(0x40640000);
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));
  EXPECT_EQ(1u, g_wlan_dev->mac_count);
  auto ev = Init(WithCfg({{0x04, 2}, {0x08, 8}}));
  ASSERT_EQ(2u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value());
  EXPECT_EQ(0u, rd->status);
  EXPECT_EQ(3u, rd->self_peers);
  ASSERT_NE(nullptr, g_wal_soc);
  EXPECT_EQ(1u, g_wal_soc->num_macs);
  ExpectClean();
}

// Board data the MAC hardware refuses (here: its initialisation fails):
// the device initialisation reports it and stops with a log; the WLAN
// stack is not started and nothing is fatal.
TEST_P(MissionWmi, RefusedBoardDataStopsTheStackWithALog) {
  ASSERT_TRUE(Boot());
  wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
  host::wmi::BringupOptions opt;
  opt.driver_mode = GetParam();
  ASSERT_EQ("", wmi->to_fw_ready(opt));
  interim_halphy.bdf_init_fail = 1;  // after the cold-boot calibration's start
  (void)wmi->mode_request(GetParam());
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains("the WLAN stack is not started"));
  EXPECT_EQ(0u, cmnos_thread_count());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e

// Statistics as the host drives them over WMI: a firmware statistics
// request answered over a pass of 0x1d004 events (split at 372 bytes, the
// last one marked), the requests the firmware refuses, the periods of the
// statistics timer, and the link-layer events and clears.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "hostif/wmi/wmi_svc.h"
#include "hw/sim_hw.h"
#include "hwio.h"
#include "whal/whal_main.h"
#include "wlan/power/power_api.h"
#include "os/cmnos_thread.h"
#include "wal/core/obj/wal_pdev_stats.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_stats.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wal/core/zn_wal_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint32_t kHostVdevs = 5;  // six slots: the walk visits slots 0 to 4
constexpr uint32_t kHostPeers = 24;

uint8_t Mac(uint32_t i, uint8_t kind = 0x10) { return (uint8_t)(kind + i); }

class Stats : public E2EWmi {
 public:
  virtual void BeforeBoot() {}
  virtual void Options(host::wmi::BringupOptions&) {}
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    BeforeBoot();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, kHostVdevs);
    opt.init.cfg.set(kCfgPeers, kHostPeers);
    Options(opt);
    ASSERT_TRUE(StartWmi(opt));
    ASSERT_EQ(kHostVdevs + 1, g_wlan_dev->vdev_count);
    ASSERT_NE(nullptr, wlan_stats_get_ctx(g_wlan_dev));
  }
  static std::vector<Event> Of(const std::vector<Event>& ev, uint32_t id) {
    std::vector<Event> out;
    for (const auto& e : ev)
      if (e.id == id) out.push_back(e);
    return out;
  }
  // The 0x1d004 events of a command, each accepted by the host's parser.
  std::vector<FwStats> Pass(const std::vector<uint8_t>& cmd) {
    std::vector<FwStats> out;
    for (const Event& e : Of(Cmd(cmd), wmi_host::WMI_UPDATE_STATS_EVENTID)) {
      auto s = parse_fw_stats(e);
      EXPECT_TRUE(s) << e.error;
      if (s) out.push_back(*s);
    }
    return out;
  }
  void Create(uint32_t id, uint32_t type = kVdevSta) {
    const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0, 0, Mac(id)};
    Cmd(build_vdev_create(id, type, 0, mac));
    ASSERT_FALSE(wlan_vdev_is_free(vdev(id)));
  }
  // An access point on vdev 0 with `n` peers.
  void ApWithPeers(uint32_t n) {
    Create(0, kVdevAp);
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 5180;
    Cmd(build_vdev_start(0, s));
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t mac[6] = {0x02, 0x05, 0, 0, 0, Mac(i, 0x40)};
      Cmd(build_peer_create(0, mac, kPeerSelf));
      ASSERT_NE(nullptr, wlan_vdev_find_peer(vdev(0), mac)) << i;
    }
  }
  // The rows a peer kind reports: address set, type not 0x81.
  static uint32_t ReportablePeers() {
    uint32_t n = 0;
    static const uint8_t zero[6] = {};
    for (uint32_t i = 0; i < wlan_peer_table_rows(g_wlan_dev); ++i) {
      const wlan_peer* p = wlan_peer_table_row(g_wlan_dev, i);
      n += p && memcmp(p->mac_addr, zero, 6) && p->type != WLAN_PEER_TYPE_HIDDEN;
    }
    return n;
  }
  static wlan_stats_ctx* Ctx() { return wlan_stats_get_ctx(g_wlan_dev); }
  static bool CursorsClear() {
    const wlan_stats_ctx* c = Ctx();
    return !(c->pdev_cursor | c->vdev_cursor | c->peer_cursor | c->bcnflt_cursor | c->vdev_list_count |
             c->vdev_ext_cursor | c->peer_ext_cursor);
  }
};

// One MAC asked for, pdev and vdev records, three vdevs in slots 0 to 2 of
// five visited: the pdev record alone (328 bytes leave 44), one vdev record
// per event (88 + 164 leaves 120), and a fifth event that passes over the
// free slots and carries the peer records; only it has bit 0.
TEST_F(Stats, PassSplitsPdevAndVdevRecordsOverFiveEvents) {
  for (uint32_t i = 0; i < 3; ++i) Create(i);
  const auto pass = Pass(build_request_stats(kStatsPdev | kStatsVdev | kStatsPeer, 0, nullptr, 1));
  ASSERT_EQ(5u, pass.size());
  ASSERT_EQ(1u, pass[0].pdevs.size());
  EXPECT_TRUE(pass[0].vdevs.empty() && pass[0].peers.empty());
  EXPECT_EQ(328u, pass[0].payload_len);
  EXPECT_EQ(kStatsPdev, pass[0].flags);
  for (uint32_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(1u, pass[i].vdevs.size()) << i;
    EXPECT_EQ(i - 1, pass[i].vdevs[0][0]);
    EXPECT_EQ(kStatsVdev, pass[i].flags);
    EXPECT_EQ(252u, pass[i].payload_len);
  }
  EXPECT_TRUE(pass[4].vdevs.empty());
  EXPECT_EQ(ReportablePeers(), pass[4].peers.size());
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(i == 4, pass[i].last) << i;
    EXPECT_EQ(1u, pass[i].req_pdev);
  }
  EXPECT_TRUE(CursorsClear());
  ExpectClean();
}

class StatsTwoMacs : public Stats {
 public:
  void BeforeBoot() override { sim::hw::set_hw_version(0x40010000); }  // a two-MAC hardware version
  void Options(host::wmi::BringupOptions& opt) override {
    opt.init.hw_mode = 1;
    opt.init.band_to_mac = {{1, 5180, 5825}, {2, 2412, 2484}};
  }
};

// With two MACs and all MACs asked for, the first event holds only MAC 0's
// record even though vdev records are asked for too.
TEST_F(StatsTwoMacs, FirstMacRecordTravelsAlone) {
  ASSERT_EQ(2u, g_wlan_dev->mac_count);
  ApWithPeers(2);
  ASSERT_GT(ReportablePeers(), 0u);
  const auto pass = Pass(build_request_stats(kStatsPdev | kStatsVdev | kStatsPeer, 0));
  ASSERT_EQ(4u, pass.size());
  EXPECT_EQ(1u, pass[0].pdevs.size());
  EXPECT_TRUE(pass[0].vdevs.empty());
  EXPECT_TRUE(pass[0].peers.empty()) << "44 bytes would hold two peer records";
  EXPECT_EQ(kStatsPdev, pass[0].flags);
  EXPECT_FALSE(pass[0].last);
  EXPECT_EQ(1u, pass[1].pdevs.size());
  EXPECT_TRUE(pass[1].vdevs.empty());  // 328 bytes leave no room for a vdev record
  EXPECT_EQ(1u, pass[2].vdevs.size());
  EXPECT_TRUE(pass[3].vdevs.empty());  // the free slots passed over
  EXPECT_EQ(ReportablePeers(), pass[3].peers.size());
  EXPECT_TRUE(pass[3].last);
  // Without vdev records the peer records follow the last MAC's record at
  // once (two fit its 44 bytes), never the first's.
  const auto peers = Pass(build_request_stats(kStatsPdev | kStatsPeer, 0));
  ASSERT_GE(peers.size(), 2u);
  EXPECT_EQ(1u, peers[0].pdevs.size());
  EXPECT_TRUE(peers[0].peers.empty());
  EXPECT_EQ(1u, peers[1].pdevs.size());
  EXPECT_EQ(std::min<size_t>(2, ReportablePeers()), peers[1].peers.size());
  size_t total = 0;
  for (const auto& e : peers) total += e.peers.size();
  EXPECT_EQ(ReportablePeers(), total);
  // A request for pdev m carries the record of MAC m - 1 alone: the
  // records of a pass over all MACs come in MAC order, MAC 0's with the
  // access point's counters, MAC 1's without.
  wal_vdev* w = vdev(0)->wal;
  ASSERT_EQ(0u, vdev(0)->mac_id);
  for (uint32_t ac = 0; ac < WAL_VDEV_STATS_ACS; ++ac)
    for (uint32_t i = 0; i < std::size(w->tx_ac_stats[ac]); ++i) w->tx_ac_stats[ac][i] = 3 + i;
  for (uint32_t ac = 0; ac < WAL_VDEV_STATS_ACS; ++ac)
    for (uint32_t i = 0; i < std::size(w->rx_ac_stats[ac]); ++i) w->rx_ac_stats[ac][i] = 5 + i;
  const auto all = Pass(build_request_stats(kStatsPdev, 0));
  ASSERT_EQ(2u, all.size());
  ASSERT_EQ(1u, all[0].pdevs.size());
  ASSERT_EQ(1u, all[1].pdevs.size());
  ASSERT_NE(all[0].pdevs[0], all[1].pdevs[0]);
  for (uint32_t m = 0; m < 2; ++m) {
    const auto one = Pass(build_request_stats(kStatsPdev, 0, nullptr, m + 1));
    ASSERT_EQ(1u, one.size()) << "pdev " << m + 1;
    ASSERT_EQ(1u, one[0].pdevs.size());
    EXPECT_EQ(all[m].pdevs[0], one[0].pdevs[0]) << "pdev " << m + 1;
    EXPECT_EQ(m + 1, one[0].req_pdev);
  }
  ExpectClean();
}

// A peer-only pass: at most 14 records per event (88 + 14 x 20 = 368), 4
// with the extended records (88 + 4 x 64 = 344); every reportable row once.
TEST_F(Stats, PeerRecordsFillEventsToTheirRoom) {
  ApWithPeers(18);
  const uint32_t rows = ReportablePeers();
  ASSERT_GT(rows, 14u);
  struct Case {
    uint32_t kinds, per_event;
  } cases[] = {{kStatsPeer, 14}, {kStatsPeer | kStatsPeerExt, 4}};
  for (const Case& c : cases) {
    const auto pass = Pass(build_request_stats(c.kinds, 0));
    ASSERT_EQ((rows + c.per_event - 1) / c.per_event, pass.size()) << c.kinds;
    uint32_t total = 0;
    for (size_t i = 0; i < pass.size(); ++i) {
      const bool last = i + 1 == pass.size();
      EXPECT_EQ(last, pass[i].last);
      if (!last) {
        EXPECT_EQ(c.per_event, pass[i].peers.size());
      }
      EXPECT_EQ(c.kinds & kStatsPeerExt ? pass[i].peers.size() : 0u, pass[i].peer_exts.size());
      for (size_t k = 0; k < pass[i].peer_exts.size(); ++k) EXPECT_EQ(pass[i].peers[k].mac, pass[i].peer_exts[k].mac);
      total += (uint32_t)pass[i].peers.size();
    }
    EXPECT_EQ(rows, total) << c.kinds;
  }
  ExpectClean();
}

// A peer whose statistics blocks cannot be read gets no extended record,
// and the counts say so: the host's parser accepts every event.
TEST_F(Stats, UnreadablePeerBlocksAreNotCounted) {
  ApWithPeers(2);
  const uint8_t mac[6] = {0x02, 0x05, 0, 0, 0, Mac(1, 0x40)};
  wlan_peer* p = wlan_vdev_find_peer(vdev(0), mac);
  ASSERT_TRUE(p && p->wal && p->wal->stats);
  void* saved = p->wal->stats;
  p->wal->stats = nullptr;
  const auto pass = Pass(build_request_stats(kStatsPeer | kStatsPeerExt | kStatsPeerExt2, 0));
  p->wal->stats = saved;
  uint32_t peers = 0, ext = 0, ext2 = 0;
  for (const auto& s : pass) {
    peers += (uint32_t)s.peers.size();
    ext += (uint32_t)s.peer_exts.size();
    ext2 += (uint32_t)s.peer_ext2s.size();
  }
  EXPECT_EQ(ReportablePeers(), peers);
  EXPECT_EQ(peers - 1, ext);
  EXPECT_EQ(peers - 1, ext2);
  ExpectClean();
}

// The extended peer record's word: words 16 to 23 of PER block c plus
// words 14 to 20 of block d, with bit 31 set; the second extension's sum
// takes all 24 words of c, all 21 of d and the 10 counters at byte 708.
// Blocks c and d sit at bytes 180 and 276 of the rate-statistics block.
TEST_F(Stats, ExtendedPeerRecordsSumTheirPerBlocks) {
  ApWithPeers(1);
  const uint8_t mac[6] = {0x02, 0x05, 0, 0, 0, Mac(0, 0x40)};
  wlan_peer* p = wlan_vdev_find_peer(vdev(0), mac);
  ASSERT_TRUE(p && p->wal && p->wal->stats);
  auto* rs = static_cast<uint8_t*>(p->wal->stats);
  for (uint32_t i = 0; i < 24; ++i) {
    const uint32_t v = i + 1;  // c: 1 to 24
    memcpy(rs + 180 + 4 * i, &v, 4);
  }
  for (uint32_t i = 0; i < 21; ++i) {
    const uint32_t v = 100 + i;  // d: 100 to 120
    memcpy(rs + 276 + 4 * i, &v, 4);
  }
  for (uint32_t i = 0; i < 10; ++i) {
    const uint32_t v = 1000 * (i + 1);
    memcpy(rs + 708 + 4 * i, &v, 4);
  }
  uint32_t ext = 0, ext2 = 0;
  for (const auto& e : Pass(build_request_stats(kStatsPeer | kStatsPeerExt | kStatsPeerExt2, 0))) {
    for (const auto& r : e.peer_exts)
      if (!memcmp(r.mac.data(), mac, 6)) ext = r.sum;
    for (const auto& r : e.peer_ext2s)
      if (!memcmp(r.data(), mac, 4) && (r[1] & 0xffff) == (uint32_t)(mac[4] | mac[5] << 8)) ext2 = r[5];
  }
  EXPECT_EQ((164u + 819u) | 1u << 31, ext) << "17 + ... + 24 and 114 + ... + 120";
  EXPECT_EQ(300u + 2310u + 55000u, ext2);
  ExpectClean();
}

// A hidden peer (type 0x81) has a row but no record: only the others are
// reported.
TEST_F(Stats, HiddenPeersAreNotReported) {
  ApWithPeers(1);
  const uint8_t hidden[6] = {0x02, 0x05, 0, 0, 0, 0x77};
  RunOn(WLAN_THREAD_RT, [&] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(0), hidden, 0x81)); });
  const uint8_t shown[6] = {0x02, 0x05, 0, 0, 0, Mac(0, 0x40)};
  bool saw_hidden = false, saw_shown = false;
  for (const auto& e : Pass(build_request_stats(kStatsPeer, 0)))
    for (const auto& r : e.peers) {
      saw_hidden |= !memcmp(r.mac.data(), hidden, 6);
      saw_shown |= !memcmp(r.mac.data(), shown, 6);
    }
  EXPECT_TRUE(saw_shown);
  EXPECT_FALSE(saw_hidden);
  ExpectClean();
}

// The room test is "372 minus the size so far greater than the record":
// after the one MAC's pdev record (328 bytes) 44 are left, exactly one
// second extension record, which therefore waits for the next event.
TEST_F(Stats, RecordThatExactlyFillsTheRoomWaits) {
  ApWithPeers(2);
  const auto pass = Pass(build_request_stats(kStatsPdev | kStatsPeerExt2, 0));
  ASSERT_GE(pass.size(), 2u);
  ASSERT_EQ(1u, pass[0].pdevs.size());
  EXPECT_TRUE(pass[0].peer_ext2s.empty()) << "44 bytes left: not greater than 44";
  EXPECT_EQ(328u, pass[0].payload_len);
  EXPECT_FALSE(pass[0].last);
  size_t ext2 = 0;
  for (const auto& e : pass) ext2 += e.peer_ext2s.size();
  EXPECT_GE(ext2, 2u);
  EXPECT_TRUE(pass.back().last);
  ExpectClean();
}

// The vdev record's words from the vdev's counters: word 25 of each
// category's transmit record, the sum of the receive records' word 5,
// transmit word 27, the computed figure (word 26, plus word 26 x the
// percentage of pdev parameter 213 / 100 when it is set, plus word 27 / 6
// when that is not 0), then words 39 and 38 of block 4.
TEST_F(Stats, VdevRecordWordsAndTheTransmitFigure) {
  Create(0);
  wal_vdev* w = vdev(0)->wal;
  const uint32_t w27[4] = {60, 0, 67, 90};
  for (uint32_t ac = 0; ac < 4; ++ac) {
    w->tx_ac_stats[ac][25] = 100 + ac;
    w->tx_ac_stats[ac][26] = 600 + 20 * ac;
    w->tx_ac_stats[ac][27] = w27[ac];
    w->rx_ac_stats[ac][5] = 1 + ac;
  }
  w->stats_block4[38] = 380;
  w->stats_block4[39] = 390;
  const struct {
    uint32_t percent;
    uint32_t figure[4];
  } cases[] = {
      {0, {610, 620, 651, 675}},     // 600 + 60 / 6; 620; 640 + 67 / 6; 660 + 90 / 6
      {50, {910, 930, 971, 1005}},  // 600 + 300 + 10; 620 + 310; 640 + 320 + 11; 660 + 330 + 15
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    Cmd(build_pdev_set_param(0, 213, c.percent));
    std::vector<uint32_t> rec;
    for (const auto& e : Pass(build_request_stats(kStatsVdev, 0)))
      for (const auto& r : e.vdevs)
        if (r[0] == 0) rec = r;
    ASSERT_GE(rec.size(), 18u);
    for (uint32_t ac = 0; ac < 4; ++ac) {
      EXPECT_EQ(100 + ac, rec[3 + ac]) << ac;
      EXPECT_EQ(w27[ac], rec[8 + ac]) << ac;
      EXPECT_EQ(c.figure[ac], rec[12 + ac]) << ac;
    }
    EXPECT_EQ(10u, rec[7]);
    EXPECT_EQ(390u, rec[16]);
    EXPECT_EQ(380u, rec[17]);
    for (size_t i = 18; i < rec.size(); ++i) EXPECT_EQ(0u, rec[i]) << i;
  }
  ExpectClean();
}

// Requests that name what does not exist send nothing: a MAC beyond the
// device's, and a vdev outside the slots or on a free slot where the
// request uses the vdev (the short record, the counter reset).
TEST_F(Stats, RequestsNamingNothingAreRefused) {
  Create(0);
  struct Case {
    const char* what;
    uint32_t kinds, vdev, pdev;
  } cases[] = {
      {"MAC 3 of two", kStatsPdev, 0, 3},
      {"short record, vdev 16", kStatsVdevShort, 16, 1},
      {"short record, vdev beyond the slots", kStatsVdevShort, kHostVdevs + 1, 1},
      {"short record, free slot", kStatsVdevShort, 2, 1},
      {"reset, huge vdev id", kStatsVdevReset | kStatsPdev, 0xffffffff, 1},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(
        Of(Cmd(build_request_stats(c.kinds, c.vdev, nullptr, c.pdev)), wmi_host::WMI_UPDATE_STATS_EVENTID).empty())
        << c.what;
    EXPECT_TRUE(CursorsClear()) << c.what;
  }
  // The short record of an allocated vdev: words 40 and 41 of its block 4,
  // which the reset then clears.
  vdev(0)->wal->stats_block4[40] = 7;
  vdev(0)->wal->stats_block4[41] = 9;
  auto pass = Pass(build_request_stats(kStatsVdevShort, 0, nullptr, 1));
  ASSERT_EQ(1u, pass.size());
  ASSERT_EQ(1u, pass[0].short_vdevs.size());
  EXPECT_EQ((std::array<uint32_t, 3>{0, 7, 9}), pass[0].short_vdevs[0]);
  EXPECT_EQ(kStatsVdevShort, pass[0].flags);
  pass = Pass(build_request_stats(kStatsVdevShort | kStatsVdevReset, 0, nullptr, 1));
  ASSERT_EQ(1u, pass.size());
  EXPECT_EQ((std::array<uint32_t, 3>{0, 0, 0}), pass[0].short_vdevs.at(0));
  ExpectClean();
}

// A pass that takes the last free class-2 event ends there, marked, and the
// next request starts again from the first slot.
TEST_F(Stats, PassEndsWhenClassTwoEventsRunOut) {
  for (uint32_t i = 0; i < 3; ++i) Create(i);
  std::vector<wmi_event_buf*> held;
  RunOn(WLAN_THREAD_RT, [&] {
    const wmi_class_count& k = g_wmi_svc_ctxt->cls[WMI_EVT_CLASS_LARGE_STRICT];
    while (k.in_use + 1 < k.quota) held.push_back(_WMI_AllocEvent(WMI_EVT_CLASS_LARGE_STRICT, 4));
  });
  auto pass = Pass(build_request_stats(kStatsVdev, 0));
  ASSERT_EQ(1u, pass.size());
  EXPECT_TRUE(pass[0].last);
  ASSERT_EQ(1u, pass[0].vdevs.size());
  RunOn(WLAN_THREAD_RT, [&] {
    for (wmi_event_buf* e : held) _WMI_FreeEvent(e);
  });
  pass = Pass(build_request_stats(kStatsVdev, 0));
  ASSERT_EQ(4u, pass.size());  // three vdev records, then the free slots passed over
  EXPECT_EQ(0u, pass[0].vdevs.at(0)[0]);
  EXPECT_TRUE(pass[3].vdevs.empty());
  EXPECT_TRUE(pass[3].last);
  ExpectClean();
}

// Pdev parameters 30 to 33 and 59 make kinds periodic; the timer takes the
// smallest non-zero period, in 64-bit microseconds.
TEST_F(Stats, PeriodsDriveTheTimer) {
  Create(0);
  Cmd(build_pdev_set_param(0, 31, 200));
  Cmd(build_pdev_set_param(0, 30, 500));
  EXPECT_EQ(200u, Ctx()->period_ms);
  sim::clock_advance_us(199000);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  EXPECT_TRUE(Of(wmi->take_events(), wmi_host::WMI_UPDATE_STATS_EVENTID).empty());
  sim::clock_advance_us(1000);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  auto ev = Of(wmi->take_events(), wmi_host::WMI_UPDATE_STATS_EVENTID);
  ASSERT_FALSE(ev.empty());
  auto s = parse_fw_stats(ev.back());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->last);
  // Both periodic kinds are collected on every run.
  bool pdev = false, vdevs = false;
  for (const auto& e : ev) {
    auto f = parse_fw_stats(e);
    pdev |= !f->pdevs.empty();
    vdevs |= !f->vdevs.empty();
  }
  EXPECT_TRUE(pdev && vdevs);
  // A period of 4294968 ms is beyond 2^32 us: it must not wrap to a short one.
  Cmd(build_pdev_set_param(0, 30, 0));
  Cmd(build_pdev_set_param(0, 31, 4294968));
  EXPECT_EQ(4294968u, Ctx()->period_ms);
  sim::clock_advance_us(2000000);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  EXPECT_TRUE(Of(wmi->take_events(), wmi_host::WMI_UPDATE_STATS_EVENTID).empty());
  // 0 everywhere disarms it.
  Cmd(build_pdev_set_param(0, 31, 0));
  EXPECT_EQ(0u, Ctx()->period_ms);
  ExpectClean();
}

// The vdev list and the MIB words go out beside the pass; the bits from 5
// up take part only in the event sent with the list.
TEST_F(Stats, SideEventsFollowTheRequest) {
  Create(0);
  Create(2);
  Cmd(build_pdev_set_param(0, 58, 1));
  const auto ev = Cmd(build_request_stats(kStatsVdevList | kStatsVdevExt, 0));
  const auto lists = Of(ev, wmi_host::WMI_VDEV_LIST_EVENTID);
  ASSERT_EQ(1u, lists.size());
  EXPECT_EQ((std::vector<uint32_t>{0, 2}), parse_vdev_list(lists[0]).value());
  ASSERT_EQ(1u, Of(ev, wmi_host::WMI_MIB_STATS_EVENTID).size());
  EXPECT_TRUE(parse_mib_stats(Of(ev, wmi_host::WMI_MIB_STATS_EVENTID)[0]));
  const auto st = Of(ev, wmi_host::WMI_UPDATE_STATS_EVENTID);
  ASSERT_EQ(1u, st.size());
  const auto s = parse_fw_stats(st[0]);
  ASSERT_TRUE(s);
  ASSERT_EQ(2u, s->vdev_exts.size());
  EXPECT_EQ(2u, s->vdev_exts[1][0]);
  EXPECT_EQ(0u, Ctx()->req.stats_flags & ~0x1fu);
  ExpectClean();
}

// A station's beacon SNR above 95 is reported as 95, and as 93 on a 5 GHz
// channel; 95 itself stays. Without recent data the data SNR is 95, capped
// the same way.
TEST_F(Stats, VdevSnrIsCappedByBand) {
  const uint8_t bssid[6] = {0x02, 0x03, 0x7f, 0, 0, 0x20};
  struct Case {
    uint32_t id, mhz;
    uint8_t snr;
    uint32_t beacon, data;
  } cases[] = {{0, 5180, 100, 93, 93}, {1, 2412, 100, 95, 95}, {2, 5180, 95, 95, 93},
               {3, 2412, 96, 95, 95},  {4, 5180, 96, 93, 93},  };
  for (const Case& c : cases) {
    Create(c.id);
    VdevStart st;
    st.chan.mhz = st.chan.band_center1 = c.mhz;
    Cmd(build_vdev_start(c.id, st));
    RunOn(WLAN_THREAD_RT, [&] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(c.id), bssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(c.id, 1, bssid));
    ASSERT_TRUE(vdev(c.id)->state_flags & WLAN_VDEV_ST_UP);
    RunOn(WLAN_THREAD_RT, [&] {
      for (int i = 0; i < 8; ++i) wal_vdev_update_snr(vdev(c.id)->wal, 0, c.snr);
    });
    ASSERT_EQ(c.snr, wal_vdev_get_avg_rssi(vdev(c.id)->wal, 0));
  }
  const auto pass = Pass(build_request_stats(kStatsVdev, 0));
  std::vector<std::vector<uint32_t>> recs;
  for (const auto& s : pass) recs.insert(recs.end(), s.vdevs.begin(), s.vdevs.end());
  ASSERT_EQ(std::size(cases), recs.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mhz << " MHz, SNR " << +c.snr);
    EXPECT_EQ(c.id, recs[c.id][0]);
    EXPECT_EQ(c.beacon, recs[c.id][1]);  // beacon SNR
    EXPECT_EQ(c.data, recs[c.id][2]);    // data SNR
  }
  // Five seconds on, no data is recent: the data SNR is 95, capped to 93
  // on a 5 GHz channel.
  sim::clock_advance_us(5000000);
  ASSERT_TRUE(sim::wait_idle());
  wmi->pump();
  (void)wmi->take_events();
  recs.clear();
  for (const auto& s : Pass(build_request_stats(kStatsVdev, 0))) recs.insert(recs.end(), s.vdevs.begin(), s.vdevs.end());
  ASSERT_EQ(std::size(cases), recs.size());
  for (const Case& c : cases) EXPECT_EQ(c.mhz == 5180 ? 93u : 95u, recs[c.id][2]) << c.id;
  ExpectClean();
}

// The PER summary of a vdev (command 0x16003 of the vdev group): the
// vdev's counters summed over the categories, the beacon RSSI less 96.
TEST_F(Stats, PerSummaryOfAVdev) {
  Create(1);
  wal_vdev* w = vdev(1)->wal;
  for (uint32_t ac = 0; ac < WAL_VDEV_STATS_ACS; ++ac) {
    w->rx_ac_stats[ac][1] = 1;
    w->rx_ac_stats[ac][4] = 3;
    w->tx_ac_stats[ac][5] = 2;
    w->tx_ac_stats[ac][1] = 5;
    w->tx_ac_stats[ac][2] = 7;
    w->tx_ac_stats[ac][4] = 11;
  }
  for (uint32_t i = 0; i < 14; ++i) {
    w->stats_block4[24 + i] = 100 + i;
    w->stats_block3[3 + i] = 200 + i;
  }
  w->avg_filter[0].avg[0] = 70;  // the average beacon RSSI (the filter runs only while the vdev is up)
  const auto ev = Of(Cmd(build_cmd(wmi_host::WMI_VDEV_REQUEST_STATS_CMDID, TlvWriter().struc(0x2f5, {1}).bytes())),
                     wmi_host::WMI_PER_SUMMARY_EVENTID);
  ASSERT_EQ(1u, ev.size());
  const auto s = parse_per_summary(ev[0]);
  ASSERT_TRUE(s) << ev[0].error;
  EXPECT_EQ(1u, s->vdev);
  ASSERT_EQ(42u, s->words.size());
  // Words 4 onwards; the five categories summed.
  EXPECT_EQ(0u, s->words[0]);
  EXPECT_EQ(5u, s->words[1]);    // word 5: rx word 1
  EXPECT_EQ(15u, s->words[2]);   // word 6: rx word 4
  EXPECT_EQ(10u, s->words[3]);   // word 7: tx word 5
  EXPECT_EQ(25u, s->words[4]);   // word 8: tx word 1
  EXPECT_EQ(35u, s->words[5]);   // word 9: tx word 2
  EXPECT_EQ(55u, s->words[6]);   // word 10: tx word 4
  // Words 11 to 24: block 4 words 24 to 37 (the vdev has no peers of its
  // own to add); 25 to 38: block 3 words 3 to 16.
  for (uint32_t i = 0; i < 14; ++i) {
    EXPECT_EQ(100 + i, s->words[7 + i]) << "word " << 11 + i;
    EXPECT_EQ(200 + i, s->words[21 + i]) << "word " << 25 + i;
  }
  EXPECT_EQ((uint32_t)(70 - 96), s->words[35]);  // word 39: the average beacon RSSI - 96
  EXPECT_EQ(0u, s->words[36]) << "word 40: block 5 empty";
  // Block 5's five records of 27 words: word 40 sums their word 22, word
  // 41 their words 1 to 4 and 15 to 17 (the neighbours 0, 5, 14, 18 and 21
  // stay out).
  for (uint32_t r = 0; r < 5; ++r) {
    uint32_t* rec = w->stats_block5 + 27 * r;
    rec[22] = 1 + r;
    for (uint32_t i : {1u, 2u, 3u, 4u}) rec[i] = 10;
    for (uint32_t i : {15u, 16u, 17u}) rec[i] = 100;
    for (uint32_t i : {0u, 5u, 14u, 18u, 21u}) rec[i] = 7000;
  }
  const auto ev5 = Of(Cmd(build_cmd(wmi_host::WMI_VDEV_REQUEST_STATS_CMDID, TlvWriter().struc(0x2f5, {1}).bytes())),
                      wmi_host::WMI_PER_SUMMARY_EVENTID);
  ASSERT_EQ(1u, ev5.size());
  const auto s5 = parse_per_summary(ev5[0]);
  ASSERT_TRUE(s5);
  EXPECT_EQ(15u, s5->words[36]) << "word 40: 1 + 2 + 3 + 4 + 5";
  EXPECT_EQ(1700u, s5->words[37]) << "word 41: 5 x (4 x 10 + 3 x 100)";
  ExpectClean();
}

// A peer of the vdev adds to the PER summary: words 11 and 21 the sum of
// its PER blocks a and b, words 25 and 35 words 0 to 7 of block c and 0 to
// 6 of block d (blocks at bytes 0, 96, 180 and 276 of its rate-statistics
// block; the words just past those ranges stay out).
TEST_F(Stats, PerSummaryAddsThePeersBlocks) {
  ApWithPeers(1);
  const uint8_t mac[6] = {0x02, 0x05, 0, 0, 0, Mac(0, 0x40)};
  wlan_peer* p = wlan_vdev_find_peer(vdev(0), mac);
  ASSERT_TRUE(p && p->wal && p->wal->stats);
  auto* rs = static_cast<uint8_t*>(p->wal->stats);
  auto put = [&](uint32_t at, uint32_t v) { memcpy(rs + at, &v, 4); };
  put(0 + 4 * 23, 3);    // block a, its last word
  put(96 + 4 * 20, 4);   // block b, its last word
  for (uint32_t i = 0; i < 8; ++i) put(180 + 4 * i, i + 1);   // c 0..7: 36
  put(180 + 4 * 8, 5000);
  for (uint32_t i = 0; i < 7; ++i) put(276 + 4 * i, 10 + i);  // d 0..6: 91
  put(276 + 4 * 7, 6000);
  const auto ev = Of(Cmd(build_cmd(wmi_host::WMI_VDEV_REQUEST_STATS_CMDID, TlvWriter().struc(0x2f5, {0}).bytes())),
                     wmi_host::WMI_PER_SUMMARY_EVENTID);
  ASSERT_EQ(1u, ev.size());
  const auto s = parse_per_summary(ev[0]);
  ASSERT_TRUE(s);
  // Words 4 onwards: word n is s->words[n - 4]; block 3 and 4 are empty here.
  EXPECT_EQ(7u, s->words[11 - 4]);
  EXPECT_EQ(7u, s->words[21 - 4]);
  EXPECT_EQ(127u, s->words[25 - 4]);
  EXPECT_EQ(127u, s->words[35 - 4]);
  ExpectClean();
}

// The reachability probe (bit 6): a null data frame to the peer, answered
// with 0x16007 when its completion arrives; no such peer answers 0 at once.
// The probe alone starts no statistics pass.
TEST_F(Stats, ReachabilityProbeAnswersOnce) {
  const uint8_t bssid[6] = {0x02, 0x03, 0x7f, 0, 0, 0x20}, other[6] = {0x02, 0x03, 0x7f, 0, 0, 0x21};
  Create(0);
  VdevStart st;
  st.chan.mhz = st.chan.band_center1 = 2412;
  Cmd(build_vdev_start(0, st));
  RunOn(WLAN_THREAD_RT, [&] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(0), bssid, WLAN_PEER_TYPE_BSS)); });
  Cmd(build_vdev_up(0, 1, bssid));
  struct Case {
    const uint8_t* mac;
    uint32_t result;
  } cases[] = {{other, 0}, {bssid, 1}};
  for (const Case& c : cases) {
    auto ev = Cmd(build_request_stats(kStatsReach, 0, c.mac, 0, 2));
    sim::clock_advance_us(100000);
    ASSERT_TRUE(sim::wait_idle());
    wmi->pump();
    const auto more = wmi->take_events();
    ev.insert(ev.end(), more.begin(), more.end());
    EXPECT_TRUE(Of(ev, wmi_host::WMI_UPDATE_STATS_EVENTID).empty());
    const auto r = Of(ev, wmi_host::WMI_PEER_REACH_EVENTID);
    ASSERT_EQ(1u, r.size()) << c.result;
    const auto p = parse_peer_reach(r[0]);
    ASSERT_TRUE(p);
    EXPECT_EQ(c.result, p->result);
    EXPECT_EQ(0u, p->vdev);
  }
  ExpectClean();
}

// The records' words where they come from: a peer's rate-statistics
// block for its peer and second extension records, a vdev's MAC address in
// its extension record only while it is up.
TEST_F(Stats, RecordsCarryTheirSources) {
  ApWithPeers(1);
  const uint8_t mac[6] = {0x02, 0x05, 0, 0, 0, Mac(0, 0x40)};
  wlan_peer* p = wlan_vdev_find_peer(vdev(0), mac);
  ASSERT_TRUE(p && p->wal && p->wal->stats);
  auto* rs = static_cast<uint8_t*>(p->wal->stats);
  const uint16_t rx_rate = 54;
  memcpy(rs + 700, &rx_rate, 2);
  const uint32_t w1256 = 11, w1260 = 22, w1248 = 33, c708 = 5;
  memcpy(rs + 1256, &w1256, 4);
  memcpy(rs + 1260, &w1260, 4);
  memcpy(rs + 1248, &w1248, 4);
  for (uint32_t i = 0; i < 10; ++i) memcpy(rs + 708 + 4 * i, &c708, 4);
  const auto pass = Pass(build_request_stats(kStatsPeer | kStatsVdevExt | kStatsPeerExt2, 0));
  const FwStatsPeer* rec = nullptr;
  const std::vector<uint32_t>* ext2 = nullptr;
  const std::vector<uint32_t>* vext = nullptr;
  for (const auto& s : pass) {
    for (const auto& r : s.peers)
      if (!memcmp(r.mac.data(), mac, 6)) rec = &r;
    for (const auto& r : s.peer_ext2s)
      if (!memcmp(r.data(), mac, 4) && (r[1] & 0xffff) == (uint32_t)(mac[4] | mac[5] << 8)) ext2 = &r;
    for (const auto& r : s.vdev_exts)
      if (r[0] == 0) vext = &r;
  }
  ASSERT_TRUE(rec && ext2 && vext);
  EXPECT_EQ(5400u, rec->rx_rate);
  EXPECT_EQ((std::vector<uint32_t>{11, 22, 33}), std::vector<uint32_t>(ext2->begin() + 2, ext2->begin() + 5));
  EXPECT_GE((*ext2)[5], 50u);  // the counter array at byte 708 is in the sum
  ASSERT_EQ(19u, vext->size());
  EXPECT_EQ(0xffu, (*vext)[3]);
  EXPECT_EQ(0xffu, (*vext)[12]);
  EXPECT_EQ(0u, (*vext)[17]);  // an access point that is not up: no address
  // The peer's SNR (byte 0 of its rate-statistics block) above 95 is 93 on
  // this 5180 MHz channel; 95 and below stay.
  const std::pair<uint8_t, uint32_t> kSnr[] = {{94, 94}, {95, 95}, {96, 93}, {200, 93}};
  for (const auto& [snr, reported] : kSnr) {
    rs[0] = snr;
    uint32_t got = 0xdead;
    for (const auto& e : Pass(build_request_stats(kStatsPeer, 0)))
      for (const auto& r : e.peers)
        if (!memcmp(r.mac.data(), mac, 6)) got = r.snr;
    EXPECT_EQ(reported, got) << +snr;
  }
  ExpectClean();
}

// ---- link-layer statistics ---------------------------------------------------------------

// The vdev's big-data block on request (vdev command 0x5029).
TEST_F(Stats, BigDataOfAVdev) {
  Create(1);
  for (uint32_t i = 0; i < WLAN_LL_BIG_DATA_WORDS; ++i) Ctx()->iface[1].big_data[i] = 100 + i;
  const auto ev = Of(Cmd(build_cmd(wmi_host::WMI_VDEV_GET_BIG_DATA_CMDID, TlvWriter().struc(0x2f2, {1}).bytes())),
                     wmi_host::WMI_VDEV_BIG_DATA_EVENTID);
  ASSERT_EQ(1u, ev.size());
  const auto b = parse_big_data(ev[0]);
  ASSERT_TRUE(b) << ev[0].error;
  EXPECT_EQ(1u, b->vdev);
  ASSERT_EQ(21u, b->words.size());
  EXPECT_EQ(120u, b->words[20]);
  ExpectClean();
}



// Five reportable peers of an access point (its own peer and four
// stations): three 0x16003 events of 2, 2 and 1 peers, numbered from 1, the
// last with the more flag 0.
TEST_F(Stats, LinkPeerEventsCarryTwoPeersEach) {
  ApWithPeers(4);
  uint32_t own = 0;
  for (uint32_t i = 0; i < wlan_peer_table_rows(g_wlan_dev); ++i) {
    const wlan_peer* p = wlan_peer_table_row(g_wlan_dev, i);
    own += p && p->vdev == vdev(0) && p->type != WLAN_PEER_TYPE_BSS;
  }
  ASSERT_EQ(5u, own);
  const auto ev =
      Of(Cmd(build_ll_stats_cmd(wmi_host::WMI_STATS_16004_CMDID, 0x4, 0, 0x77)), wmi_host::WMI_LL_PEER_EVENTID);
  ASSERT_EQ(3u, ev.size());
  const uint32_t want[3] = {2, 2, 1};
  for (uint32_t i = 0; i < 3; ++i) {
    const auto p = parse_ll_peers(ev[i]);
    ASSERT_TRUE(p) << ev[i].error;
    EXPECT_EQ(0x77u, p->req_id);
    EXPECT_EQ(want[i], p->count);
    EXPECT_EQ(i + 1, p->number);
    EXPECT_EQ(i < 2 ? 1u : 0u, p->more);
    EXPECT_EQ(10u * want[i], p->rates.size());
    for (const auto& r : p->peers) EXPECT_EQ(10u, r[4]);
  }
  ExpectClean();
}

// One peer value (0x1600b): event 0x1600a, TLV 0x259 of 24 bytes: vdev id,
// the BSS peer's MAC bytes 0-3 and 4-5, the kind, the value - 96, the
// status (0 read; 1 no peer or a kind outside 1 to 4, with the value -96).
TEST_F(Stats, OnePeerValueOfTheBssPeer) {
  Create(0);
  const uint8_t bssid[6] = {0x02, 0x0b, 0x55, 0x66, 0x77, 0x88};
  Cmd(build_peer_create(0, bssid, kPeerBss));
  const wlan_peer* bss = static_cast<const wlan_peer*>(vdev(0)->bss_peer);
  ASSERT_NE(nullptr, bss);
  ASSERT_EQ(0, memcmp(bss->mac_addr, bssid, 6));
  const struct {
    uint32_t kind, status;
  } cases[] = {{1, 0}, {4, 0}, {0, 1}, {5, 1}};
  for (const auto& c : cases) {
    const auto ev = Of(Cmd(build_ll_stats_cmd(0x1600b, c.kind, 0, 0)), wmi_host::WMI_STATS_PEER_VALUE_EVENTID);
    ASSERT_EQ(1u, ev.size()) << c.kind;
    ASSERT_EQ(1u, ev[0].tlvs.size());
    const wmi_host::Tlv& t = ev[0].tlvs[0];
    EXPECT_EQ(0x259u, t.tag);
    ASSERT_EQ(24u, t.value.size());
    EXPECT_EQ(0u, t.word(0));
    EXPECT_EQ(0x66550b02u, t.word(1));
    EXPECT_EQ(0x8877u, t.word(2));
    EXPECT_EQ(c.kind, t.word(3));
    EXPECT_EQ(c.status, t.word(5)) << c.kind;
    if (c.status) {
      EXPECT_EQ((uint32_t)-96, t.word(4)) << c.kind;
    }
  }
  ExpectClean();
}

// The radio keeps at most 40 channels: a 41st is not recorded. The radio
// event lists them with their times.
TEST_F(Stats, RadioChannelListHoldsFortyChannels) {
  Create(0);
  RunOn(WLAN_THREAD_RT, [] {
    wal_pdev* p = g_wlan_dev->wal_devs[0];
    for (uint32_t i = 0; i < 41; ++i) {
      wlan_ll_chan_copy ch{};
      ch.freq = (uint16_t)(2412 + 5 * i);
      ch.width = 20;
      wlan_stats_chan_close(p, 0, 1000 + 2048 * i);
      wlan_stats_chan_open(p, 0, &ch, 1000 + 2048 * i);
    }
    wlan_stats_chan_close(p, 0, 1000 + 2048 * 41);
  });
  const auto ev =
      Of(Cmd(build_ll_stats_cmd(wmi_host::WMI_STATS_16004_CMDID, 0x1, 0, 5)), wmi_host::WMI_LL_RADIO_EVENTID);
  ASSERT_FALSE(ev.empty());
  const auto r = parse_ll_radio(ev[0]);
  ASSERT_TRUE(r) << ev[0].error;
  ASSERT_EQ(40u, r->channels.size());
  EXPECT_EQ(40u, r->radio[10]);
  EXPECT_EQ(2412u, r->channels.front().freq);
  EXPECT_EQ(2u, r->channels.front().on_ms);  // 2048 us in units of 1024
  EXPECT_EQ(2u * 41, r->radio[1]);           // radio on time counts the 41st too
  ExpectClean();
}

// The radio event of a MAC is followed by its bin counters, one event of
// 180 words; while they are on their way a radio request sends nothing for
// that MAC.
TEST_F(Stats, RadioEventIsFollowedByItsBinCounters) {
  Create(0);
  // The copy reports each counter shifted right by 10.
  for (uint32_t i = 0; i < 180; ++i)
    g_wal_pdev_bin_counters.bin[i / 90][(i / 45) % 2][i % 45] = (uint64_t)(1000 + i) << WAL_PDEV_BIN_SHIFT;
  auto ev = Cmd(build_ll_stats_cmd(wmi_host::WMI_STATS_16004_CMDID, 0x1, 0, 5));
  ASSERT_EQ(1u, Of(ev, wmi_host::WMI_LL_RADIO_EVENTID).size());
  const auto bins = Of(ev, wmi_host::WMI_BIN_COUNTERS_EVENTID);
  ASSERT_EQ(1u, bins.size());
  const auto b = parse_bin_counters(bins[0]);
  ASSERT_TRUE(b) << bins[0].error;
  EXPECT_EQ(180u, b->total);
  EXPECT_EQ(180u, b->count);
  EXPECT_EQ(0u, b->start);
  EXPECT_EQ(0u, b->mac);
  EXPECT_EQ(1179u, b->words.back());
  EXPECT_EQ(0, Ctx()->radio[0].radio_in_progress);  // the host took them
  Ctx()->radio[0].radio_in_progress = 1;
  ev = Cmd(build_ll_stats_cmd(wmi_host::WMI_STATS_16004_CMDID, 0x1, 0, 6));
  EXPECT_TRUE(Of(ev, wmi_host::WMI_LL_RADIO_EVENTID).empty());
  EXPECT_TRUE(Of(ev, wmi_host::WMI_BIN_COUNTERS_EVENTID).empty());
  Ctx()->radio[0].radio_in_progress = 0;
  ExpectClean();
}

// Clear masks: interface bits clear the interface counters, radio bits the
// radio and channel times, bit 3 the scan times.
TEST_F(Stats, ClearMasksClearTheirCounters) {
  Create(0);
  wlan_stats_ctx* c = Ctx();
  const auto fill = [&] {
    RunOn(WLAN_THREAD_RT, [c] {
      wal_pdev* p = g_wlan_dev->wal_devs[0];
      wlan_ll_chan_copy ch{};
      ch.freq = 5180;
      wlan_stats_chan_open(p, 0, &ch, 1);
      wlan_stats_chan_close(p, 0, 1 + 4096);
      wlan_stats_scan_event(8, 0, 46, 10000);
      wlan_stats_scan_event(256, 0, 46, 10000 + 3072);
      c->iface[0].iface_w[2] = 5;
      c->iface[0].iface_w0 = 3;
      c->iface[0].ps_word = 0x01230000 | 0x7;
    });
  };
  struct Case {
    uint32_t mask;
    bool iface, radio_on, chan_on, scan;  // what is left non-zero
  } cases[] = {
      {0x10, false, true, true, true},
      {0x20, false, true, true, true},
      {0x01, true, false, false, false},
      {0x04, true, true, false, true},
      {0x08, true, true, true, false},
  };
  for (const Case& k : cases) {
    RunOn(WLAN_THREAD_RT, [] { wlan_stats_ll_clear(0xff, g_wlan_dev->vdevs[0], nullptr); });
    fill();
    ASSERT_NE(0u, c->radio[0].radio_on_ms);
    Cmd(build_ll_stats_cmd(wmi_host::WMI_STATS_16006_CMDID, k.mask, 0, 0));
    const wlan_ll_iface& f = c->iface[0];
    EXPECT_EQ(k.iface, f.iface_w[2] != 0) << k.mask;
    EXPECT_EQ(k.iface, f.iface_w0 != 0) << k.mask;
    EXPECT_EQ(k.iface ? 0x01230007u : 0x7u, f.ps_word) << k.mask;
    EXPECT_EQ(k.radio_on, c->radio[0].radio_on_ms != 0) << k.mask;
    EXPECT_EQ(k.chan_on, c->radio[0].head && c->radio[0].head->on_ms != 0) << k.mask;
    EXPECT_EQ(k.scan, c->radio[0].scan_total_ms != 0 && c->radio[0].scan_ms[0] != 0) << k.mask;
  }
  ExpectClean();
}

// Connection times of a station: the BSS peer's association ends the
// unassociated period and starts an associated one, its delete ends that
// one; the interface event reports the current period, else the total.
TEST_F(Stats, ConnectionTimesFollowTheBssPeer) {
  const uint8_t bssid[6] = {0x02, 0x03, 0x7f, 0, 0, 0x20};
  Create(0);
  const auto iface = [&] {
    const auto ev =
        Of(Cmd(build_ll_stats_cmd(wmi_host::WMI_STATS_16004_CMDID, 0x2, 0, 0)), wmi_host::WMI_LL_IFACE_EVENTID);
    EXPECT_EQ(1u, ev.size());
    auto f = ev.empty() ? std::nullopt : parse_ll_iface(ev[0]);
    EXPECT_TRUE(f);
    return f ? std::make_pair(f->iface[20], f->iface[21]) : std::make_pair(0u, 0u);
  };
  Cmd(build_peer_create(0, bssid, kPeerBss));
  ASSERT_NE(nullptr, wlan_vdev_find_peer(vdev(0), bssid));
  PeerAssoc a;
  memcpy(a.mac, bssid, 6);
  Cmd(build_peer_assoc(a));
  sim::clock_advance_us(10 * 1024);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(std::make_pair(10u, 0u), iface());
  Cmd(build_peer_delete(0, bssid));
  sim::clock_advance_us(3 * 1024);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(std::make_pair(10u, 3u), iface());
  ExpectClean();
}

// The interface event: the vdev's counters and eight table records; words
// the layout leaves unwritten read 0.
TEST_F(Stats, InterfaceEventFollowsItsLayout) {
  Create(0);
  Ctx()->iface[0].iface_w[0] = 11;
  Ctx()->iface[0].iface_w6 = 66;
  const auto ev =
      Of(Cmd(build_ll_stats_cmd(wmi_host::WMI_STATS_16004_CMDID, 0x2, 0, 9)), wmi_host::WMI_LL_IFACE_EVENTID);
  ASSERT_EQ(1u, ev.size());
  const auto f = parse_ll_iface(ev[0]);
  ASSERT_TRUE(f) << ev[0].error;
  EXPECT_EQ(9u, f->req_id);
  EXPECT_EQ(0u, f->vdev);
  EXPECT_EQ(11u, f->iface[0]);
  EXPECT_EQ(4u, f->iface[9]);
  EXPECT_EQ(66u, f->iface[25]);
  EXPECT_EQ(100u, f->iface[26]);
  for (uint32_t w : {10u, 18u, 19u, 24u, 27u}) EXPECT_EQ(0u, f->iface[w]) << w;
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(i, f->acs[i][0]);
  ExpectClean();
}


// Channel load of a started vdev's home channel: the busy share of the
// first MIB counter less the third over the sample, folded into the average
// with the link's weight (a link carries none: weight 0, the latest sample
// is the average); a third counter running ahead of the first, a
// load above 100 % and a sample of 0 us are dropped. The management
// receive counters count management frames of a vdev with a BSS peer only.
TEST_F(Stats, ChannelLoadSamplesAndManagementReceiveCounters) {
  ApWithPeers(0);
  wlan_vdev* v = vdev(0);
  ASSERT_NE(nullptr, v->link);
  wal_pdev* p = wal_vdev_get_pdev(v->wal);
  const uint32_t regs = p->mac_ctx->mac_regs;
  auto counters = [&](uint32_t c1, uint32_t c3) {
    hwio_write32(regs + 0x1123c, c1);
    hwio_write32(regs + 0x11240, c3);
  };
  struct Case {
    uint32_t busy_us, c3_us, elapsed_us;
    int32_t avg;   // after the sample
  };
  // 120 counts a microsecond: 50 % busy, then 20 % (avg (50 x 0 + 20 x 10) / 10),
  // then rejected samples leave the average.
  const Case cases[] = {{600, 100, 1000, 50},   // (600 - 100) / 1000 = 50 %
                        {300, 100, 1000, 20},   // 20 %
                        {100, 300, 1000, 20},  // the third counter ran ahead
                        {3000, 0, 1000, 20},   // 300 %
                        {500, 0, 0, 20}};      // 0 us
  uint32_t c1 = 1000, c3 = 5000;
  for (const Case& c : cases) {
    counters(c1, c3);
    wlan_chan_load_sample_start(v);
    EXPECT_EQ(0u, wlan_chan_load_sample_elapsed(v));
    sim::clock_advance_us(c.elapsed_us);
    if (c.elapsed_us) {
      EXPECT_EQ(c.elapsed_us, wlan_chan_load_sample_elapsed(v));
    }
    c1 += c.busy_us * 120;
    c3 += c.c3_us * 120;
    counters(c1, c3);
    wlan_chan_load_sample_update(v);
    EXPECT_EQ(c.avg, wlan_chan_load_get_avg(v)) << c.busy_us;
    EXPECT_EQ(0u, wlan_chan_load_sample_elapsed(v)) << "the sample ended";
  }
  EXPECT_EQ(-1, wlan_chan_load_get_avg(vdev(1)));  // no link

  // Management receive counters: the access point has no BSS peer yet.
  uint8_t beacon[24] = {0x80}, action[24] = {0xd0}, data[24] = {0x08};
  wlan_mgmt_rx_rec r = {v, beacon, sizeof beacon, 40, 0};
  wlan_stats_mgmt_rx_update(&r);
  EXPECT_EQ(0u, Ctx()->iface[0].mgmt_count);
  void* const bss = v->bss_peer;
  v->bss_peer = wlan_peer_table_row(g_wlan_dev, 0);
  struct Frame {
    uint8_t* frame;
    uint32_t len, flags;
    uint32_t mgmt, bcn, act;
  };
  const Frame frames[] = {{beacon, 24, 0, 1, 1, 0}, {action, 24, 0, 2, 1, 1}, {data, 24, 0, 2, 1, 1},
                          {beacon, 19, 0, 2, 1, 1}, {beacon, 24, WLAN_MGMT_RX_F_DUP, 2, 1, 1},
                          {beacon, 24, WLAN_MGMT_RX_F_ERR, 2, 1, 1}};
  for (const Frame& f : frames) {
    r = {v, f.frame, f.len, WLAN_STATS_RSSI_INVALID, f.flags};
    wlan_stats_mgmt_rx_update(&r);
    EXPECT_EQ(f.mgmt, Ctx()->iface[0].mgmt_count);
    EXPECT_EQ(f.bcn, Ctx()->iface[0].bcn_count);
    EXPECT_EQ(f.act, Ctx()->iface[0].action_count);
  }
  // Each counted frame adds ((rssi + 96) / 8 & 31) after taking an eighth off.
  // The invalid RSSI 128 is taken as it is: (128 + 96) / 8 & 31 = 28, so 28, then 28 - 3 + 28.
  EXPECT_EQ(53u, Ctx()->iface[0].mgmt_rssi_avg);
  v->bss_peer = bss;
  ExpectClean();
}

}  // namespace
}  // namespace e2e

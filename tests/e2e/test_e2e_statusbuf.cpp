// The status-buffer path end to end: a frame from the air whose first bytes
// the MAC copied into its status buffer (marking where it found the LLC
// header) is offered to the offload manager's data slots before it goes on.
// A station with a TDLS peer connected over WMI: the peer's TDLS action
// frames, carried in data frames of the direct link, reach TDLS's data
// client (slot 12) through that copy. TDLS keeps a peer traffic indication
// (its dialog token is kept, the host is not told of the frame) and leaves
// set-up frames to the host, which gets them as receive indications.
#include <array>
#include <cstring>
#include <vector>

#include "e2e_data_path.h"
#include "core/sim_intr.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_recv.h"
#include "ieee80211/air_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/tdls/wlan_tdls.h"
#include "hostif/htt/htt_api.h"
#include "wmi/wmi_host_tdls.h"
#include "wmi/wmi_init.h"

namespace e2e {
namespace {

namespace hh = htt_host;
namespace air = host::air;
namespace mac = sim::hw::mac;
using Addr = std::array<uint8_t, 6>;

constexpr Addr kSelf = DataPathE2E::kVdevMac;
constexpr Addr kAp = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x61};
constexpr Addr kPeerA = {0x02, 0x06, 0x00, 0x00, 0x00, 0x0a};
// Resource configuration offsets: lower-MAC TDLS vdevs and peers, rows per instance.
constexpr uint32_t kCfgTdlsVdevs = 0x78, kCfgTdlsPeers = 0x7c, kCfgTdlsRows = 0x80;
constexpr uint32_t kBufSize = 2048;

class StatusBufE2E : public DataPathE2E {
 protected:
  void options(host::wmi::BringupOptions& opt) override {
    opt.init.cfg.set(wmi_host::kCfgVdevs, 2);
    opt.init.cfg.set(kCfgTdlsVdevs, 2);
    opt.init.cfg.set(kCfgTdlsPeers, 2);
    opt.init.cfg.set(kCfgTdlsRows, 4);
  }
  // A station up with its access point, the host's receive ring, and TDLS
  // peer A connected.
  void Prepare() override {
    CreateVdev(wmi_host::kVdevSta);
    HostRxRing(64, 48, true, kBufSize);
    StartVdev();
    CreatePeer(kAp, wmi_host::kPeerBss);
    VdevUp(kAp);
    wmi_host::TdlsState s;
    s.options = 7;
    ASSERT_TRUE(wmi->send(wmi_host::build_tdls_set_state(s)));
    CreatePeer(kPeerA, wmi_host::kPeerSta);
    Associate(HtAssoc(kPeerA, kAuthorised));
    wmi_host::TdlsPeerUpdate u;
    u.peer = kPeerA;
    u.state = 1;
    u.pref_chan = 36;
    u.responder = 1;
    u.chan_mhz = {2412, 5180};
    ASSERT_TRUE(wmi->send(wmi_host::build_tdls_peer_update(u)));
    drain();
    ASSERT_TRUE(g_wlan_dev->vdevs[0]->state_flags & WLAN_VDEV_ST_UP);
    pdev = g_wal_soc->pdev[0];
    ast = zn_wal_ast_search_index(static_cast<wal_ast_table*>(pdev->ast), pdev->soc, kPeerA.data());
    mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  void TearDown() override {
    mac::set_irq_handler(nullptr);
    DataPathE2E::TearDown();
  }
  wlan_tdls_peer_entry* Row() {
    wlan_tdls_peer_entry* r = nullptr;
    run_on("WLAN RT", [&] {
      if (wlan_peer* p = wlan_vdev_find_peer(g_wlan_dev->vdevs[0], kPeerA.data())) r = wlan_tdls_peer_row(p);
    });
    return r;
  }
  // A data frame of the direct link (to this station, from peer A, the
  // BSSID) carrying a TDLS action `body` (from its category byte), received
  // into the firmware's ring with status word 20 `w20`; the MSDUs the
  // offloads routed and the receive indications the host got.
  struct Rx {
    uint32_t routed;
    std::vector<hh::RxInd> inds;
  };
  Rx Receive(const std::vector<uint8_t>& body, uint32_t w20, uint16_t seq) {
    std::vector<uint8_t> f = {0x08, 0x00, 0x00, 0x00};
    f.insert(f.end(), kSelf.begin(), kSelf.end());
    f.insert(f.end(), kPeerA.begin(), kPeerA.end());
    f.insert(f.end(), kAp.begin(), kAp.end());
    f.insert(f.end(), {(uint8_t)(seq << 4), (uint8_t)(seq >> 4)});
    f.insert(f.end(), {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x89, 0x0d, 2});  // LLC/SNAP, TDLS payload type
    f.insert(f.end(), body.begin(), body.end());
    f.resize(f.size() + 60, 0);
    mac::RxMsdu m = air::describe(f);
    m.ring = 2;
    m.peer_idx = ast;
    m.w20 = w20;
    const uint32_t before = pdev->rx_counters.msdus_routed;
    mac::sched::air_send_peer(0, f, air::on_air(m));
    EXPECT_TRUE(mac::rx_receive(0, m, f.data(), (uint32_t)f.size()));
    Rx r;
    r.inds = take_inds();
    r.routed = pdev->rx_counters.msdus_routed - before;
    return r;
  }
  wal_pdev* pdev = nullptr;
  uint16_t ast = 0;
};

// Word 20 as the MAC writes it: both header offsets at the end of the
// 24-byte header, bits 12 and 13 the LLC header found.
constexpr uint32_t kLlcFound = 3u << 12 | 24u << 6 | 24u;

TEST_F(StatusBufE2E, TdlsActionFramesReachTdlsThroughTheStatusBufferCopy) {
  ASSERT_TRUE(offldmgr_get_ctx()->data[12].vdev_bitmap & 1) << "data slot 12 for the connected peer";
  ASSERT_NE(nullptr, Row());
  EXPECT_FALSE(Row()->flags & WLAN_TDLS_ROW_PS_PENDING);
  const struct {
    const char* what;
    std::vector<uint8_t> body;
    uint32_t w20;
    uint32_t routed, inds;
    bool pti_kept;
  } rows[] = {
      // Without the LLC mark a unicast MSDU keeps its route unasked.
      {"unmarked PTI", {12, 4, 5}, 0, 0, 1, false},
      // Set-up frames are the host's: TDLS leaves them, the frame goes on.
      {"setup request", {12, 0, 1}, kLlcFound, 1, 1, false},
      // A PTI is TDLS's: kept, with its token; the host hears nothing.
      {"PTI", {12, 4, 9}, kLlcFound, 1, 0, true},
  };
  uint16_t seq = 1;
  for (const auto& k : rows) {
    SCOPED_TRACE(k.what);
    const Rx r = Receive(k.body, k.w20, seq++);
    EXPECT_EQ(k.routed, r.routed);
    EXPECT_EQ(k.inds, r.inds.size());
    const wlan_tdls_peer_entry* row = Row();
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(k.pti_kept, (row->flags & WLAN_TDLS_ROW_PS_PENDING) != 0);
    if (k.pti_kept) {
      EXPECT_EQ(9u, (row->token >> 16) & 0x1ff);
    }
  }
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// A client that needs the whole frame (kind 1) cannot work on the status
// copy: the route sends the frame to the full path, where the receive
// offload copies it out of the host's buffer and the client decides on all
// of it. What it keeps stays in the firmware; what it leaves reaches the host
// as its own indication of the same buffer.
struct WholeSeen {
  uint32_t calls = 0, len = 0, verdict = 0;
  uint8_t last = 0;
};
WholeSeen g_whole;
uint32_t whole_frame_client(void*, uint32_t, uint32_t, uint32_t, uint8_t* frame, uint32_t len,
                            offldmgr_classify_rec*) {
  ++g_whole.calls;
  g_whole.len = len;
  g_whole.last = len ? frame[len - 1] : 0;
  return g_whole.verdict;
}

TEST_F(StatusBufE2E, FramesForAWholeFrameClientAreDecidedOnTheFullPath) {
  // A free slot, every frame type and cast, also while the host is awake.
  constexpr uint32_t kSlot = 5, kKindWholeFrame = 1;
  run_on("WLAN BE", [] {
    const offldmgr_data_client_cfg cfg = {0xffffffffu, 0, 1, 0, 0, 7};
    ASSERT_EQ(0, _offldmgr_register_data_offload(kKindWholeFrame, kSlot, whole_frame_client, nullptr, nullptr, &cfg));
  });
  // From peer A over the direct link: an ARP frame longer than the MAC's
  // 240-byte copy, its last byte telling it apart.
  auto frame = [&](uint16_t seq) {
    std::vector<uint8_t> f = {0x08, 0x00, 0x00, 0x00};
    f.insert(f.end(), kSelf.begin(), kSelf.end());
    f.insert(f.end(), kPeerA.begin(), kPeerA.end());
    f.insert(f.end(), kAp.begin(), kAp.end());
    f.insert(f.end(), {(uint8_t)(seq << 4), (uint8_t)(seq >> 4)});
    f.insert(f.end(), {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x08, 0x06});
    f.resize(400, 0x11);
    f.back() = 0x5a;
    return f;
  };
  const struct {
    const char* what;
    uint32_t verdict;
    size_t inds;
  } rows[] = {
      {"kept by the client", 1, 0},
      {"left to the host", 0, 1},
  };
  uint16_t seq = 1;
  for (const auto& k : rows) {
    SCOPED_TRACE(k.what);
    g_whole = {};
    g_whole.verdict = k.verdict;
    const std::vector<uint8_t> f = frame(seq++);
    mac::RxMsdu m = air::describe(f);
    m.ring = 2;
    m.peer_idx = ast;
    m.w20 = kLlcFound;
    const uint32_t taken = htt_tgt_rx_event_stat(HTT_RX_STAT_OFFLOAD_TAKEN);
    mac::sched::air_send_peer(0, f, air::on_air(m));
    ASSERT_TRUE(mac::rx_receive(0, m, f.data(), (uint32_t)f.size()));
    const std::vector<hh::RxInd> inds = take_inds();
    EXPECT_EQ(1u, g_whole.calls) << "offered once, on the full path";
    EXPECT_EQ(f.size(), g_whole.len) << "the whole frame, not the status copy";
    EXPECT_EQ(0x5a, g_whole.last);
    EXPECT_EQ(1u, htt_tgt_rx_event_stat(HTT_RX_STAT_OFFLOAD_TAKEN) - taken);
    ASSERT_EQ(k.inds, inds.size());
    if (k.inds) {
      ASSERT_EQ(1u, inds[0].msdus.size());
      EXPECT_EQ(f.size(), inds[0].msdus[0].len);
      EXPECT_TRUE(buffer_holds(inds[0].msdus[0].paddr, f));
    }
  }
  run_on("WLAN BE", [] { _offldmgr_deregister_data_offload(kSlot, 0); });
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e

// Key handshakes from the host through HTT: an access point's EAPOL-Key
// frames (host-side builder, host/ieee80211/eapol.h) to a station that is
// not yet authorised are queued (data is not), the pairwise messages marked
// to go out in the clear, and the group message 1 pauses the station for
// the key; data flows once the station is authorised.
// The transmit debug unit-test module 0x44 from the host: the device layer
// registers it, and one data-stall command sets the mode of both pdevs and
// the receive context's copy.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coex/wal/interim.h"
#include "core/sim_mem.h"
#include "e2e_data_path.h"
#include "host/htt/htt_tx_frames.h"
#include "host/ieee80211/eapol.h"
#include "host/ieee80211/ieee80211_frame.h"
#include "hw/sim_mac_sched.h"
#include "wmi/wmi_host_mgmt.h"
#include "htt/htt_host.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"
#include "hw/sim_hw.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wmi/wmi_bringup.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

class TxDebugWmi : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    sim::hw::set_hw_version(0x40010000);  // a two-MAC hardware version
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
    ASSERT_EQ("", wmi->boot());
    (void)wmi->take_events();
  }
  void Send(const std::vector<uint32_t>& args) {
    constexpr uint32_t kModule = 0x44;
    ASSERT_TRUE(wmi->send(build_unit_test(0, kModule, 1, args)));
    wmi->pump();
  }
  std::unique_ptr<WmiBringup> wmi;
  std::vector<std::string> lines;
};

TEST_F(TxDebugWmi, DataStallModeAndTraceFromTheHost) {
  ASSERT_GE(g_wal_soc->num_macs, 2u);
  struct Row {
    std::vector<uint32_t> args;
    uint32_t mode;   // both pdevs and both receive contexts afterwards
  } rows[] = {
      {{6, 4, 1}, 4},   // every receive record reads as an FCS error
      {{6, 4, 0}, 0},
      {{6, 5, 7}, 5},   // MPDU lengths drop 8 bytes
      {{6, 9, 1}, 5},   // a mode above 6 does nothing
      {{6, 3, 0}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args[1]);
    Send(r.args);
    for (uint32_t mac = 0; mac < 2; ++mac) {
      EXPECT_EQ(r.mode, g_wal_soc->pdev[mac]->data_stall.mode);
      EXPECT_EQ(r.mode, wal_rx_ctxt_of(g_wal_soc->pdev[mac])->data_stall_mode);
    }
  }
  // Mode 2 is a PA-mute request of the PA-test client for each pdev:
  // (mac, 2, 1, 1, 0, 6) for value 0, (mac, 2, 1, 0, 0, 6) otherwise; the
  // command returns once "WLAN PA" has run both, and no mode is stored.
  const uint32_t before = interim_wal_coex_pa.grant_configs;
  Send({6, 2, 0});
  EXPECT_EQ(before + 2, interim_wal_coex_pa.grant_configs);
  EXPECT_EQ(1u, interim_wal_coex_pa.last_mac);
  EXPECT_EQ(2u, interim_wal_coex_pa.last_cmd);
  EXPECT_EQ(1u, interim_wal_coex_pa.last_a);
  EXPECT_EQ(1u, interim_wal_coex_pa.last_b);
  Send({6, 2, 1});
  EXPECT_EQ(before + 4, interim_wal_coex_pa.grant_configs);
  EXPECT_EQ(0u, interim_wal_coex_pa.last_b);
  EXPECT_EQ(0u, g_wal_soc->pdev[0]->data_stall.mode);
  Send({7, 1});
  EXPECT_EQ(1, g_wal_tx_de_trace);
  Send({7, 0});
  EXPECT_EQ(0, g_wal_tx_de_trace);
  Send({1, 2, 3, 4});   // four arguments: refused
  EXPECT_TRUE(sim::diag_contains("provide correct arguments"));
}

namespace hh = htt_host;
namespace txf = htt_host::txf;
using ieee80211::KeyMsg;

const txf::Mac kSta = DataPathE2E::kStation;
constexpr uint8_t kPktEthernet = 2;
constexpr uint32_t kPeerParamAuthorize = 3;
constexpr uint8_t kSubkindDiscarded = 5;   // completion subkind of a discarded frame
// Descriptor word 4 carries the record's transmit flags from bit 19: 0x001
// tracked, 0x010 sent in the clear.
constexpr uint32_t kW4Clear = 0x010u << 19, kW4Tracked = 0x001u << 19;

class EapolAp : public DataPathE2E {
 protected:
  void Prepare() override {
    CreateVdev(wmi_host::kVdevAp);
    CreatePeer(kSta, wmi_host::kPeerSelf);
    StartVdev();
    t2h();
    // The station associates (not yet authorised): the handshake follows.
    wmi_host::PeerAssoc a;
    std::memcpy(a.mac, kSta.data(), 6);
    Associate(a);
    t2h();
    sta = FindPeer(kSta);
    ASSERT_NE(nullptr, sta);
    Hold(true);
  }
  // One Ethernet frame to the station; the completions that came back.
  std::vector<std::pair<uint8_t, uint16_t>> Frame(uint16_t id, const hh::Bytes& f) {
    // The frame in host memory (slot by id), where the MAC reads it.
    if (!host_mem.virt) host_mem = sim::mem_block("e2e.eapol.frames", kSlots * kSlot, kHostFramesPhys);
    const uint32_t slot = id % kSlots;
    std::memcpy(reinterpret_cast<void*>(host_mem.virt + (uintptr_t)slot * kSlot), f.data(),
                std::min<size_t>(kSlot, f.size()));
    hh::TxDesc d;
    d.pkt_type = kPktEthernet;
    d.msdu_id = id;
    d.buf_addr = (uint32_t)(kHostFramesPhys + (uint64_t)slot * kSlot);
    d.frame_len = (uint16_t)f.size();
    d.frame.assign(f.begin(), f.begin() + (long)std::min<size_t>(200, f.size()));
    EXPECT_TRUE(wmi->htc().send(ep, hh::with_tx_tail(hh::build_tx(d))));
    return Completions(t2h());
  }
  static hh::Bytes Key(KeyMsg m, uint64_t replay) {
    return txf::eth2(kSta, kVdevMac, ieee80211::kEtherEapol, ieee80211::eapol_key(m, replay));
  }
  // Word 4 of the queued descriptor of MSDU `id` (0 when not queued).
  uint32_t QueuedW4(uint16_t id) const {
    const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    for (uint32_t tid = 0; tid < WAL_MAX_TIDS; ++tid)
      if (wal_peer_tid* t = wal_peer_get_tid_ctxt(sta, tid))
        for (uint32_t i = t->q_head; i; i = wal_tx_desc_at(pool, i)->word[12])
          if (wal_tx_desc_msdu_id(wal_tx_desc_at(pool, i)) == (id & 0x3fff)) return wal_tx_desc_at(pool, i)->word[4];
    return 0;
  }
  // Whether the station's TIDs (the handshake's queue among them) are paused.
  bool Paused() const {
    bool any = false;
    for (uint32_t tid = 0; tid < WAL_MAX_TIDS; ++tid)
      if (const wal_peer_tid* t = wal_peer_get_tid_ctxt(sta, tid)) any = any || t->tx_pause_bitmap != 0;
    return any;
  }

  // The host installs a pairwise CCMP key of index 0 for `mac`.
  void InstallPtk(const txf::Mac& mac) { install_pairwise_ccmp(*wmi, mac.data(), 0, 0); }
  // Lets the held queues go (the air log cleared first); the completions.
  std::vector<std::pair<uint8_t, uint16_t>> Release() {
    sim::hw::mac::sched::clear_ppdus(0);
    Hold(false);
    return Completions(t2h());
  }
  // The data frames on the air so far: the EAPOL-Key ones by their key
  // information field (0 for other frames), with their Protected bit.
  struct OnAir {
    uint16_t key_info;
    bool is_protected;
  };
  static std::vector<OnAir> Air() {
    std::vector<OnAir> out;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (!f || f->type != ieee80211::Type::Data) continue;
        // LLC/SNAP with the EAPOL type, then version, type 3, length, descriptor type, key information.
        const auto& b = f->body;
        const bool key = b.size() >= 15 && b[6] == 0x88 && b[7] == 0x8e && b[9] == 3;
        out.push_back({key ? (uint16_t)(b[13] << 8 | b[14]) : (uint16_t)0, f->protected_frame});
      }
    return out;
  }
  static bool Completed(const std::vector<std::pair<uint8_t, uint16_t>>& got, uint16_t id) {
    for (const auto& g : got)
      if (g.second == id) return g.first != kSubkindDiscarded;
    return false;
  }

  static constexpr uint64_t kHostFramesPhys = 0x60000000;
  static constexpr uint32_t kSlot = 0x200, kSlots = 128;
  wal_peer* sta = nullptr;
  sim::MemBlock host_mem{};
};

TEST_F(EapolAp, HandshakeFramesQueueInTheClearAndDataWaitsForAuthorisation) {
  using Got = std::vector<std::pair<uint8_t, uint16_t>>;
  const hh::Bytes data = txf::eth2(kSta, kVdevMac, txf::kIpv4, txf::ipv4(txf::kUdp, 0, 9, 9));
  EXPECT_EQ((Got{{kSubkindDiscarded, 1}}), Frame(1, data)) << "no data before the station is authorised";
  // Messages 1 and 3 of the pairwise handshake: queued, sent in the clear.
  EXPECT_EQ(Got{}, Frame(2, Key(KeyMsg::kM1, 1)));
  EXPECT_EQ(Got{}, Frame(3, Key(KeyMsg::kM3, 2)));
  for (uint16_t id : {2, 3}) {
    SCOPED_TRACE(id);
    const uint32_t w4 = QueuedW4(id);
    ASSERT_NE(0u, w4);
    EXPECT_EQ(kW4Clear, w4 & kW4Clear);
    EXPECT_EQ(0u, w4 & kW4Tracked);
  }
  // Group message 1: the station is paused until its key arrives, with a
  // key-installed notifier waiting.
  EXPECT_FALSE(Paused());
  EXPECT_EQ(Got{}, Frame(4, Key(KeyMsg::kG1, 3)));
  ASSERT_NE(0u, QueuedW4(4));
  EXPECT_TRUE(Paused());
  EXPECT_NE(nullptr, wal_data_event_notif_find(sta->vdev, sta, _tx_de_eapol_key_installed_cb));
  EXPECT_TRUE(sta->addr_flags & (1u << 3)) << "group message sent";
  // An EAPOL-Start is sent as it is.
  EXPECT_EQ(Got{}, Frame(5, txf::eth2(kSta, kVdevMac, ieee80211::kEtherEapol,
                                       ieee80211::eapol_other(ieee80211::kEapolTypeStart))));
  EXPECT_NE(0u, QueuedW4(5));
  // Authorised: data is queued too.
  ASSERT_TRUE(wmi->send(wmi_host::build_peer_set_param(0, kSta.data(), kPeerParamAuthorize, 1)));
  t2h();
  EXPECT_EQ(Got{}, Frame(6, data));
  EXPECT_NE(0u, QueuedW4(6));
  EXPECT_EQ(0, sim::fatal_count());
}

// The access point's side to its end: group message 1 sent before the
// station's pairwise key pauses the station; the host's key install (key
// index 0 by key management: peer parameter 18 marks the CCMP key in place)
// lifts the pause through the key-installed event. A group message 1 sent
// with the key in place installs the key at once (key-installed bit of the
// frame-control template, ALLOW_DATA) and pauses nothing. The pairwise
// messages go on the air unprotected and every handshake frame completes.
TEST_F(EapolAp, GroupMessage1WaitsForThePairwiseKeyOrTakesItAtOnce) {
  using Got = std::vector<std::pair<uint8_t, uint16_t>>;
  EXPECT_EQ(Got{}, Frame(1, Key(KeyMsg::kM1, 1)));
  EXPECT_EQ(Got{}, Frame(2, Key(KeyMsg::kM3, 2)));
  EXPECT_EQ(Got{}, Frame(3, Key(KeyMsg::kG1, 3)));
  EXPECT_TRUE(Paused());
  InstallPtk(kSta);
  EXPECT_TRUE(sta->peer_flags & (1u << 5));
  EXPECT_FALSE(Paused()) << "the key lifted the module-20 pause";
  EXPECT_EQ(nullptr, wal_data_event_notif_find(sta->vdev, sta, _tx_de_eapol_key_installed_cb));
  // A group rekey with the key in place: installed at once (unless the
  // key-installed event already found the host's authorisation), nothing
  // paused.
  EXPECT_EQ(Got{}, Frame(4, Key(KeyMsg::kG1, 4)));
  EXPECT_FALSE(Paused());
  EXPECT_TRUE(sta->frame_type & (1u << 14)) << "key installed";
  EXPECT_TRUE(sta->addr_flags & (1u << 6)) << "ALLOW_DATA";

  const Got done = Release();
  for (uint16_t id : {1, 2, 3, 4}) EXPECT_TRUE(Completed(done, id)) << id;
  uint32_t pairwise = 0;
  for (const OnAir& a : Air())
    if (a.key_info == ieee80211::key_info_of(KeyMsg::kM1) || a.key_info == ieee80211::key_info_of(KeyMsg::kM3)) {
      ++pairwise;
      EXPECT_FALSE(a.is_protected);
    }
  EXPECT_EQ(2u, pairwise);
  EXPECT_EQ(0, sim::fatal_count());
}

// A station's handshake: the BSS peer set up over WMI (create, start, up),
// the supplicant's messages 2 and 4 through HTT. Message 4 goes out in the
// clear with its completion tracked and holds the BSS peer's EAPOL: a
// further EAPOL frame is dropped until message 4 has completed.
class EapolSta : public EapolAp {
 protected:
  void Prepare() override {
    CreateVdev(wmi_host::kVdevSta);
    CreatePeer(kAp, wmi_host::kPeerBss);
    StartVdev();
    t2h();
    VdevUp(kAp);
    t2h();
    wal_vdev* v = wal_soc_get_vdev_by_id(0);
    ASSERT_NE(nullptr, v);
    sta = v->bss_peer;   // the station's peer: its access point
    ASSERT_NE(nullptr, sta);
    Hold(true);
  }
  static hh::Bytes ToAp(const hh::Bytes& body) { return txf::eth2(kAp, kVdevMac, ieee80211::kEtherEapol, body); }
  static constexpr txf::Mac kAp = {0x02, 0x66, 0x00, 0x00, 0x00, 0x01};
};

TEST_F(EapolSta, Message4GoesInTheClearAndHoldsEapol) {
  using Got = std::vector<std::pair<uint8_t, uint16_t>>;
  EXPECT_EQ(Got{}, Frame(1, ToAp(ieee80211::eapol_key(KeyMsg::kM2, 1))));
  const uint32_t m2 = QueuedW4(1);
  ASSERT_NE(0u, m2);
  EXPECT_EQ(kW4Clear, m2 & (kW4Clear | kW4Tracked));
  EXPECT_NE(nullptr, wal_data_event_notif_find(sta->vdev, sta, _tx_de_eapol_key_installed_cb));
  EXPECT_EQ(Got{}, Frame(2, ToAp(ieee80211::eapol_key(KeyMsg::kM4, 2))));
  const uint32_t m4 = QueuedW4(2);
  ASSERT_NE(0u, m4);
  EXPECT_EQ(kW4Clear | kW4Tracked, m4 & (kW4Clear | kW4Tracked));
  EXPECT_TRUE(sta->addr_flags & (1u << 25)) << "EAPOL held";
  EXPECT_NE(nullptr, wal_data_event_notif_find(sta->vdev, sta, _tx_de_eapol_m4_compl_cb));
  // A further EAPOL frame while message 4 is on its way is dropped.
  EXPECT_EQ((Got{{kSubkindDiscarded, 3}}), Frame(3, ToAp(ieee80211::eapol_other(ieee80211::kEapolTypeStart))));
  EXPECT_EQ(0, sim::fatal_count());
}

// The station's handshake to its end: message 4 pauses the BSS peer's
// queues (module 20) and is marked to go in the clear; the host installs
// the pairwise key at once, as a supplicant does after sending message 4:
// key management's key index (peer parameter 18) marks the key in place
// (peer flag bit 5), its key-installed event lifts the pause, and message 4
// goes on the air unprotected. Its completion authorizes the peer (flag
// bit 4) and ends the notifiers; once the host authorizes the peer its data
// goes on the air after the handshake.
TEST_F(EapolSta, HandshakeCompletesWithMessage4InTheClearAndDataAfterTheKey) {
  using Got = std::vector<std::pair<uint8_t, uint16_t>>;
  EXPECT_EQ(Got{}, Frame(1, ToAp(ieee80211::eapol_key(KeyMsg::kM2, 1))));
  EXPECT_EQ(Got{}, Frame(2, ToAp(ieee80211::eapol_key(KeyMsg::kM4, 2))));
  EXPECT_EQ(kW4Clear | kW4Tracked, QueuedW4(2) & (kW4Clear | kW4Tracked));
  EXPECT_TRUE(Paused()) << "message 4 waits for the key";
  EXPECT_EQ(0u, sta->peer_flags & (1u << 5));

  InstallPtk(kAp);
  EXPECT_TRUE(sta->peer_flags & (1u << 5)) << "a CCMP key (class 6) in place";
  EXPECT_EQ(nullptr, wal_data_event_notif_find(sta->vdev, sta, _tx_de_eapol_key_installed_cb));
  EXPECT_FALSE(Paused()) << "the key lifted the module-20 pause";

  const Got done = Release();
  EXPECT_TRUE(Completed(done, 1) && Completed(done, 2)) << "messages 2 and 4 completed";
  const uint16_t m4_info = ieee80211::key_info_of(KeyMsg::kM4);
  bool m4_seen = false;
  for (const OnAir& a : Air())
    if (a.key_info == m4_info) {
      m4_seen = true;
      EXPECT_FALSE(a.is_protected) << "message 4 in the clear";
    }
  EXPECT_TRUE(m4_seen) << "message 4 went on the air";
  EXPECT_TRUE(sta->addr_flags & (1u << 4)) << "message 4's completion authorized the peer";
  EXPECT_EQ(nullptr, wal_data_event_notif_find(sta->vdev, sta, _tx_de_eapol_m4_compl_cb));

  ASSERT_TRUE(wmi->send(wmi_host::build_peer_set_param(0, kAp.data(), kPeerParamAuthorize, 1)));
  t2h();
  sim::hw::mac::sched::clear_ppdus(0);
  const Got data = Frame(3, txf::eth2(kAp, kVdevMac, txf::kIpv4, txf::ipv4(txf::kUdp, 0, 9, 9)));
  EXPECT_TRUE(Completed(data, 3)) << "data after the key is sent";
  EXPECT_EQ(1u, Air().size());
  EXPECT_EQ(0, sim::fatal_count());
}

// A message 4 that the access point never acknowledges completes with its
// failure bit: the peer stays unauthorized and the EAPOL hold is released,
// so the supplicant's retry of message 4 is sent (not dropped) and, once
// acknowledged, authorizes the peer; the completion notifier is registered
// once for both attempts and ends with the success.
TEST_F(EapolSta, FailedMessage4IsRetriedAndTheRetryCompletesTheHandshake) {
  using Got = std::vector<std::pair<uint8_t, uint16_t>>;
  EXPECT_EQ(Got{}, Frame(1, ToAp(ieee80211::eapol_key(KeyMsg::kM2, 1))));
  EXPECT_EQ(Got{}, Frame(2, ToAp(ieee80211::eapol_key(KeyMsg::kM4, 2))));
  InstallPtk(kAp);
  ASSERT_FALSE(Paused());
  sim::hw::mac::sched::drop_ppdus(0, ~0ull);
  Got done = Release();
  for (int round = 0; round < 4; ++round) {
    sim::clock_advance_us(50 * 1000);
    for (const auto& g : Completions(t2h())) done.push_back(g);
  }
  bool m4_done = false;
  for (const auto& g : done) m4_done = m4_done || g.second == 2;
  ASSERT_TRUE(m4_done) << "the unacknowledged message 4 completed";
  EXPECT_EQ(0u, sta->addr_flags & (1u << 4)) << "not authorized";
  EXPECT_EQ(0u, sta->addr_flags & (1u << 25)) << "the EAPOL hold is released";
  EXPECT_NE(nullptr, wal_data_event_notif_find(sta->vdev, sta, _tx_de_eapol_m4_compl_cb));

  sim::hw::mac::sched::clear_status(0);
  sim::hw::mac::sched::clear_ppdus(0);
  const Got retry = Frame(3, ToAp(ieee80211::eapol_key(KeyMsg::kM4, 2)));
  EXPECT_TRUE(Completed(retry, 3)) << "the retry is sent";
  bool clear = false;
  for (const OnAir& a : Air()) clear = clear || (a.key_info == ieee80211::key_info_of(KeyMsg::kM4) && !a.is_protected);
  EXPECT_TRUE(clear) << "the retry in the clear";
  EXPECT_TRUE(sta->addr_flags & (1u << 4)) << "authorized by the retry's completion";
  EXPECT_EQ(nullptr, wal_data_event_notif_find(sta->vdev, sta, _tx_de_eapol_m4_compl_cb));
  EXPECT_EQ(0, sim::fatal_count());
}

// A station vdev's group frames put their source addresses into the
// pdev's recent-address table (64 slots by default), so that the receive
// path knows them when they come back: 64 distinct sources fit, a 65th new
// one finds the table full and its frame is discarded, and a source already
// there still goes.
TEST_F(EapolSta, GroupFramesRecordTheirSourcesUntilTheRecentAddressTableIsFull) {
  using Got = std::vector<std::pair<uint8_t, uint16_t>>;
  const txf::Mac bcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const hh::Bytes ip(64, 0x45);
  auto source = [](uint32_t i) { return txf::Mac{0x02, 0x77, 0x00, 0x00, (uint8_t)(i >> 8), (uint8_t)i}; };
  ASSERT_TRUE(wmi->send(wmi_host::build_peer_set_param(0, kAp.data(), kPeerParamAuthorize, 1)));
  t2h();
  for (uint16_t i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Got{}, Frame((uint16_t)(10 + i), txf::eth2(bcast, source(i), 0x0800, ip)));
  }
  EXPECT_EQ((Got{{kSubkindDiscarded, 100}}), Frame(100, txf::eth2(bcast, source(64), 0x0800, ip)));
  EXPECT_EQ(Got{}, Frame(101, txf::eth2(bcast, source(7), 0x0800, ip)));
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e

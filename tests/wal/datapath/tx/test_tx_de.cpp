// The transmit ingress of host frames: classification of each encapsulation
// and protocol to a peer, a TID and the record words, the discards (reason 4
// lookup failure, 3 no route), the four-entry lookup cache and its
// invalidation, frames cut short at each field, and the DSCP-to-TID map.
// Frames come from the host-side builders (host/htt/htt_tx_frames.h); the
// ingress runs on "WLAN BE" as HTT calls it. The frames go through the
// enqueue; the interim scheduler wake-up sends them at once and records the
// last one (its peer, TID and the kind bits its queueing shows), the
// interim discard path the last discarded one.
#include <gtest/gtest.h>
#include <string.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/htt/htt_tx_frames.h"
#include "tests/wal/wal_test_util.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"

namespace {

namespace txf = htt_host::txf;

// A host frame as the enqueue queued it: its peer and TID context, the
// kind bits its queueing shows (0x04 priority, 0x02 control path), whether
// it was discarded, and the ingress's record.
struct HostFrame {
  wal_peer* peer;
  wal_peer_tid* tid;
  uint32_t kind;
  uint32_t discarded;
  wal_tx_msdu_record rec;
};
constexpr uint32_t kHoldReq = 5;  // a scheduler stop requester of the test's own
using txf::Bytes;
using txf::Mac;

// Flags of the ingress: encapsulation (1 raw, 2 native Wi-Fi, 4 Ethernet),
// bit 4 the host's TID, bit 7 the host forwards the frame.
constexpr uint32_t kRaw = 1, kNwifi = 2, kEth = 4, kHostTid = 0x10, kForward = 0x80;
// Peer flag word bit 6 (data allowed), parameter word bit 31 (QoS).
constexpr uint32_t kAllowData = 1u << 6, kQos = 1u << 31;

const Mac kApMac = {0x02, 0x0a, 0, 0, 0, 0x01};
const Mac kStaA = {0x02, 0x0a, 0, 0, 0, 0x21};   // associated station of the AP, data allowed
const Mac kStaB = {0x02, 0x0a, 0, 0, 0, 0x22};   // a station without data allowed
const Mac kStaMac = {0x02, 0x0b, 0, 0, 0, 0x01};  // the station vdev's own address
const Mac kBssid = {0x02, 0x0b, 0, 0, 0, 0x99};   // the station's access point
const Mac kIbssMac = {0x02, 0x0c, 0, 0, 0, 0x01};
const Mac kIbssPeer = {0x02, 0x0c, 0, 0, 0, 0x31};
const Mac kUnknown = {0x02, 0x0d, 0, 0, 0, 0x77};
const Mac kBcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const Mac kMcast = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};

class WalTxDe : public wal_test::WalFixture {
  public:
  void SetUp() override {
    boot(wal_test::kOneMac);
    wal_attach_cfg c = wal_test::typical_cfg();
    c.max_vdevs = 4;
    c.max_peers = 16;
    c.max_peer_keys = 16;
    c.max_tids = 80;
    c.ast_cfg.table_size = 256;
    c.ast_cfg.overflow_count = 16;
    ASSERT_EQ(WAL_STATUS_OK, attach(c));
    pdev_ = table_[0];
    ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &ap_, kApMac.data(), WAL_VDEV_TYPE_AP, 0, 0, 0));
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &sta_, kStaMac.data(), WAL_VDEV_TYPE_STA, 1, 0, 0));
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &ibss_, kIbssMac.data(), WAL_VDEV_TYPE_IBSS, 2, 0, 0));
      ASSERT_EQ(0, wal_vdev_attach(pdev_, &mon_, kUnknown.data(), WAL_VDEV_TYPE_MONITOR, 3, 0, 0));
      ASSERT_EQ(0, wal_peer_alloc(ap_, &ap_bss_, kApMac.data(), nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
      ASSERT_EQ(0, wal_peer_alloc(ap_, &sta_a_, kStaA.data(), nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
      ASSERT_EQ(0, wal_peer_alloc(ap_, &sta_b_, kStaB.data(), nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
      ASSERT_EQ(0, wal_peer_alloc(sta_, &sta_bss_, kBssid.data(), nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
      ASSERT_EQ(0, wal_peer_alloc(ibss_, &ibss_bss_, kIbssMac.data(), nullptr, nullptr, WAL_PEER_TYPE_BSS, nullptr));
      ASSERT_EQ(0, wal_peer_alloc(ibss_, &ibss_peer_, kIbssPeer.data(), nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
      // The host flows of the access point, station and IBSS vdevs have
      // started: each has its bin set (the monitor vdev has none).
      for (wal_vdev* v : {ap_, sta_, ibss_}) tx_dm_assign_hcm_vdev_id((uint8_t)v->vdev_id);
    }));
    ASSERT_TRUE(sim::wait_idle());
    sta_->bss_peer = sta_bss_;
    ibss_->bss_peer = ibss_bss_;
    ap_->bss_peer = ap_bss_;
    for (wal_peer* p : {ap_bss_, sta_a_, sta_bss_, ibss_bss_, ibss_peer_}) {
      p->addr_flags |= kAllowData;
      p->param_word |= kQos;
    }
    sta_b_->param_word |= kQos;
    // The access point's stations are authorised (peer state bit 8), as its
    // enqueue admits them.
    for (wal_peer* p : {sta_a_, sta_b_}) p->peer_flags |= 1u << 8;
    // DSCP d goes to TID d / 8 (DSCP 46, TOS 0xb8: TID 5).
    wal_tx_dscp_map_cmd m{};
    for (uint32_t i = 0; i < WAL_TX_DSCP_VALUES; ++i) m.tid[i] = i / 8;
    wal_tx_de_setup_dscp_mapping(pdev_, &m);
  }

  // One frame through the ingress on "WLAN BE"; the ingress's result.
  int Send(wal_vdev* v, const Bytes& f, uint32_t flags, uint32_t tid = 0, const Bytes& meta = {},
           uint32_t present = 0xffffffff, uint32_t hint = 0) {
    // The frame in a buffer of exactly the bytes present, so that a read
    // past them is a sanitizer finding.
    const uint32_t n = present < f.size() ? present : (uint32_t)f.size();
    std::unique_ptr<uint8_t[]> buf(new uint8_t[n ? n : 1]);
    if (n) memcpy(buf.get(), f.data(), n);
    std::unique_ptr<uint8_t[]> mb(new uint8_t[meta.size() ? meta.size() : 1]);
    if (!meta.empty()) memcpy(mb.get(), meta.data(), meta.size());
    int rc = -1;
    // The scheduler holds the frame on its TID queue until it is found.
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_stop_queues(pdev_, TX_SCHED_ALL_CLASSES, kHoldReq); }));
    const uint32_t id = ++msdu_id_;
    // Nothing installed the host's completion slots: a discarded frame stays
    // on the pending list of its reason, its descriptor at the list's tail.
    const wal_tx_desc* tail[2] = {Pending(3).tail, Pending(4).tail};
    wal_tx_msdu_record rec{};
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
      rc = zn_wal_tx_de_input(v, n ? buf.get() : nullptr, n, 0x1000 + id, 0x2000, (uint32_t)f.size(), id, tid, flags,
                              hint, meta.empty() ? nullptr : mb.get(), (uint32_t)meta.size(), &rec);
    }));
    EXPECT_TRUE(sim::wait_idle());
    last_ = Queued(id);
    // The scheduler sends it on the transmit thread and its completion
    // reports it on "WLAN BE".
    EXPECT_TRUE(test_boot::run_on(WLAN_THREAD_TAC0, [&] { tx_sched_resume_queues(pdev_, TX_SCHED_ALL_CLASSES, kHoldReq); }));
    EXPECT_TRUE(sim::wait_idle());
    // A frame sent: the record the ingress filled for it.
    last_.rec = rec;
    for (uint16_t reason : {3, 4}) {
      const wal_tx_desc* d = Pending(reason).tail;
      if (d == tail[reason - 3]) continue;
      EXPECT_FALSE(last_.discarded) << "one frame, one completion";
      last_ = {nullptr, nullptr, 0, 1, {}};
      last_.rec.id_word = wal_tx_desc_msdu_id(d);
      last_.rec.host_word_a = d->word[1];
      last_.rec.discard_reason = reason;
      EXPECT_EQ(0x2000u & 0x1f, d->word[2]);
      EXPECT_EQ(id & 0x3fff, d->word[3] >> 18);
    }
    EXPECT_EQ(id, last_.rec.id_word & 0xffff);
    EXPECT_EQ(0x1000 + id, last_.rec.host_word_a);
    return rc;
  }
  // The queued frame of MSDU id `id` on any peer's TID, or none.
  HostFrame Queued(uint32_t id) const {
    const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    for (wal_vdev* v : {ap_, sta_, ibss_, mon_})
      for (wal_peer* p = v ? v->peer_head : nullptr; p; p = p->next)
      for (wal_peer_tid* t = p->active_head; t; t = t->next)
        for (uint32_t i = t->q_head; i; i = wal_tx_desc_at(pool, i)->word[12]) {
          const wal_tx_desc* d = wal_tx_desc_at(pool, i);
          if (wal_tx_desc_msdu_id(d) != (id & 0xffff)) continue;
          const uint32_t flags = (d->word[4] & WAL_TX_DESC_W4_FLAGS_MASK) >> WAL_TX_DESC_W4_FLAGS_SHIFT;
          const uint8_t bin = (uint8_t)(d->word[3] & WAL_TX_DESC_W3_BIN_MASK);
          const bool general = bin && g_tx_dm_ctx && wal_peer_tid_num(t) <= WAL_TID_NON_QOS &&
                               g_tx_dm_ctx->bins[bin].kind == TX_DM_KIND_GENERAL;
          const uint32_t kind = ((flags & WAL_TX_F_PRIORITY) ? (uint32_t)WAL_TX_KIND_PRIO : 0u) |
                                (general ? (uint32_t)WAL_TX_KIND_CTRL : 0u);
          return {p, t, kind, 0, {}};
        }
    return {};
  }
  const tx_send_comp_pending& Pending(uint32_t kind) const {
    return static_cast<const wal_tx_pdev*>(pdev_->tx_send)->comp_pending[kind];
  }
  // Back to the set-up's flags, and empty caches.
  void Reset() {
    if (!saved_) {
      saved_ = true;
      vflags_[0] = ap_->flags, vflags_[1] = sta_->flags, vflags_[2] = ibss_->flags;
      for (int i = 0; i < 6; ++i) pf_[i] = {Peers()[i]->addr_flags, Peers()[i]->param_word, Peers()[i]->peer_flags};
    }
    ap_->flags = vflags_[0], sta_->flags = vflags_[1], ibss_->flags = vflags_[2];
    sta_->bss_peer = sta_bss_;
    for (int i = 0; i < 6; ++i) {
      Peers()[i]->addr_flags = pf_[i][0];
      Peers()[i]->param_word = pf_[i][1];
      Peers()[i]->peer_flags = pf_[i][2];
    }
    for (wal_vdev* v : {ap_, sta_, ibss_, mon_}) ClearCache(v);
  }
  static void ClearCache(wal_vdev* v) {
    for (wal_tx_de_cache_entry& e : v->tx_de->entry) e = {};
    v->tx_de->last_hit = 0;
  }
  std::array<wal_peer*, 6> Peers() const { return {ap_bss_, sta_a_, sta_bss_, ibss_bss_, ibss_peer_, sta_b_}; }
  bool saved_ = false;
  uint32_t vflags_[3] = {};
  std::array<uint32_t, 3> pf_[6] = {};

  const HostFrame& Last() const { return last_; }
  HostFrame last_ = {};
  // The kind bits a queued frame shows: priority and control path.
  static constexpr uint32_t kSeenKind = 0x06;
  uint32_t LastTid() const { return Last().tid ? wal_peer_tid_num(Last().tid) : 0xff; }

  static Bytes Udp(uint8_t tos, uint16_t sport, uint16_t dport) { return txf::ipv4(txf::kUdp, tos, sport, dport); }
  static Bytes Tcp(uint8_t tos, uint16_t sport = 5001, uint16_t dport = 80) {
    return txf::ipv4(txf::kTcp, tos, sport, dport, 0x01020304);
  }

  wal_pdev* pdev_ = nullptr;
  wal_vdev *ap_ = nullptr, *sta_ = nullptr, *ibss_ = nullptr, *mon_ = nullptr;
  wal_peer *ap_bss_ = nullptr, *sta_a_ = nullptr, *sta_b_ = nullptr, *sta_bss_ = nullptr, *ibss_bss_ = nullptr,
           *ibss_peer_ = nullptr;
  uint32_t msdu_id_ = 0;
};

// ---- classification ----------------------------------------------------------------------
// vdev type x encapsulation x ether type x group/unicast x peer flags ->
// queued or discarded (reason), peer, TID, tx_flags, frame kind, MSDU length.
TEST_F(WalTxDe, ClassificationTable) {
  enum Vd { AP, STA, IBSS, MON };
  struct Row {
    const char* what;
    Vd vd;
    Bytes frame;
    uint32_t flags;
    uint32_t host_tid;
    std::function<void(WalTxDe&)> setup;  // peer or vdev flags of the row
    uint16_t reason;                      // 0 queued, else the discard reason
    int peer;                             // 0 AP's BSS, 1 station A, 2 STA's BSS, 3 IBSS BSS, 4 IBSS peer
    uint32_t tid, tx_flags, kind, encap;
    int len_delta;                        // MSDU length minus the host's
  };
  const auto eth = [](const Mac& da, uint16_t et, const Bytes& p, const Mac& sa = kApMac) { return txf::eth2(da, sa, et, p); };
  const std::vector<Row> rows = {
      {"AP unicast IPv4 TCP, DSCP 46", AP, eth(kStaA, txf::kIpv4, Tcp(0xb8)), kEth, 0, {}, 0, 1, 5, 0, 0, 0x20000, 8},
      {"AP host TID wins over DSCP", AP, eth(kStaA, txf::kIpv4, Tcp(0xb8)), kEth | kHostTid, 2, {}, 0, 1, 2, 0, 0, 0x20000, 8},
      {"AP VLAN priority 6", AP, txf::eth2_vlan(kStaA, kApMac, 6, 10, txf::kIpv4, Tcp(0)), kEth, 0, {}, 0, 1, 6, 0, 0,
       0x20000, 8},
      {"AP 802.3 LLC/SNAP keeps its length", AP, txf::eth8023(kStaA, kApMac, txf::kIpv4, Tcp(0x40)), kEth, 0, {}, 0, 1,
       2, 0, 0, 0x30000, 0},
      {"AP IPv6 traffic class 0xb8", AP, eth(kStaA, txf::kIpv6, txf::ipv6(0xb8, 0x12345, txf::kUdp)), kEth, 0, {}, 0, 1,
       5, 0, 0, 0x20000, 8},
      {"AP ARP", AP, eth(kStaA, txf::kArp, txf::arp(kApMac)), kEth, 0, {}, 0, 1, 0, 0xa4, 0x26, 0x20000, 8},
      {"AP DHCP 67 to 68", AP, eth(kStaA, txf::kIpv4, Udp(0, 67, 68)), kEth, 0, {}, 0, 1, 0, 0xa4, 0x46, 0x20000, 8},
      {"AP DHCP with VLAN tag", AP, txf::eth2_vlan(kStaA, kApMac, 0, 1, txf::kIpv4, Udp(0, 68, 67)), kEth, 0, {}, 0, 1, 0,
       0xa4, 0x40, 0x20000, 8},
      {"AP EAPOL on TID 6", AP, eth(kStaA, txf::kEapol, txf::eapol()), kEth, 0, {}, 0, 1, 6, 0xe4, 0x03, 0x20000, 8},
      {"AP WAI on TID 6", AP, eth(kStaA, txf::kWai, txf::eapol()), kEth, 0, {}, 0, 1, 6, 0xe4, 0x03, 0x20000, 8},
      {"AP IGMP on TID 5 is control-path", AP, eth(kStaA, txf::kIpv4, txf::ipv4(txf::kIgmp, 0xa0, 0, 0)), kEth, 0, {},
       0, 1, 5, 0, 0x02, 0x20000, 8},
      {"AP IGMP to a group on TID 16 is not", AP, eth(kMcast, txf::kIpv4, txf::ipv4(txf::kIgmp, 0xa0, 0, 0)), kEth, 0,
       {}, 0, 0, 16, 0, 0, 0x20000, 8},
      {"AP broadcast to the BSS peer on TID 16", AP, eth(kBcast, txf::kIpv4, Tcp(0xb8)), kEth, 0, {}, 0, 0, 16, 0x08, 0,
       0x20000, 8},
      {"AP group frame dropped by vdev flag 3", AP, eth(kBcast, txf::kIpv4, Tcp(0)), kEth, 0,
       [](WalTxDe& t) { t.ap_->flags |= 1u << 3; }, 3, 0, 0, 0, 0, 0, 0},
      {"AP group frame forwarded by the host passes flag 3", AP, eth(kBcast, txf::kIpv4, Tcp(0)), kEth | kForward, 0,
       [](WalTxDe& t) { t.ap_->flags |= 1u << 3; }, 0, 0, 16, 0x08, 0, 0x20000, 8},
      {"AP DHCP server frame refused by vdev flag 4", AP, eth(kStaA, txf::kIpv4, Udp(0, 67, 68)), kEth, 0,
       [](WalTxDe& t) { t.ap_->flags |= 1u << 4; }, 3, 0, 0, 0, 0, 0, 0},
      {"AP unknown destination", AP, eth(kUnknown, txf::kIpv4, Tcp(0)), kEth, 0, {}, 4, 0, 0, 0, 0, 0, 0},
      {"AP station without data allowed", AP, eth(kStaB, txf::kIpv4, Tcp(0)), kEth, 0, {}, 4, 0, 0, 0, 0, 0, 0},
      {"AP EAPOL to a station without data allowed", AP, eth(kStaB, txf::kEapol, txf::eapol()), kEth, 0, {}, 0, 5, 6,
       0xe4, 0x03, 0x20000, 8},
      {"AP non-QoS station on TID 16", AP, eth(kStaA, txf::kIpv4, Tcp(0xb8)), kEth, 0,
       [](WalTxDe& t) { t.sta_a_->param_word &= ~kQos; }, 0, 1, 16, 0, 0, 0x20000, 8},
      {"AP four-address station", AP, eth(kStaA, txf::kIpv4, Tcp(0)), kEth, 0,
       [](WalTxDe& t) { t.sta_a_->peer_flags |= 1u << 21; }, 0, 1, 0, 0, 0, 0x60000, 8},
      {"STA unicast to its BSS peer", STA, eth(kUnknown, txf::kIpv4, Tcp(0xb8), kStaMac), kEth, 0, {}, 0, 2, 5, 0, 0,
       0x20000, 8},
      {"STA source check marks four addresses", STA, eth(kUnknown, txf::kIpv4, Tcp(0), kUnknown), kEth, 0,
       [](WalTxDe& t) { t.sta_->flags |= 1u << 1; }, 0, 2, 0, 0, 0, 0x60000, 8},
      {"STA EAPOL while the peer holds EAPOL", STA, eth(kBssid, txf::kEapol, txf::eapol(), kStaMac), kEth, 0,
       [](WalTxDe& t) { t.sta_bss_->addr_flags |= 1u << 25; }, 4, 0, 0, 0, 0, 0, 0},
      {"STA BSS peer being deleted", STA, eth(kBssid, txf::kIpv4, Tcp(0), kStaMac), kEth, 0,
       [](WalTxDe& t) { t.sta_bss_->peer_flags |= WAL_PEER_F_DELETING; }, 4, 0, 0, 0, 0, 0, 0},
      {"STA without BSS peer", STA, eth(kBssid, txf::kIpv4, Tcp(0), kStaMac), kEth, 0,
       [](WalTxDe& t) { t.sta_->bss_peer = nullptr; }, 4, 0, 0, 0, 0, 0, 0},
      {"STA native Wi-Fi, three addresses", STA,
       txf::nwifi(0x01, kBssid, kStaMac, kUnknown, txf::kIpv4, Tcp(0xb8)), kNwifi, 0, {}, 0, 2, 5, 0, 0, 0x10000, -10},
      {"STA native Wi-Fi, four addresses", STA,
       txf::nwifi(0x03, kBssid, kStaMac, kUnknown, txf::kIpv4, Tcp(0), kStaMac), kNwifi, 0, {}, 0, 2, 0, 0, 0, 0x50000,
       -16},
      {"STA raw 802.11 QoS data keeps its TID", STA, txf::raw_qos(0x01, kBssid, kStaMac, kUnknown, 3, txf::kIpv4, Tcp(0xb8)),
       kRaw, 0, {}, 0, 2, 3, 0, 0, 0, 0},
      {"IBSS broadcast to the BSS peer", IBSS, eth(kBcast, txf::kIpv4, Tcp(0xb8), kIbssMac), kEth, 0, {}, 0, 3, 5, 0x08, 0,
       0x20000, 8},
      {"IBSS unicast to its peer", IBSS, eth(kIbssPeer, txf::kIpv4, Tcp(0x20), kIbssMac), kEth, 0, {}, 0, 4, 1, 0, 0,
       0x20000, 8},
      {"monitor vdev carries no host data", MON, eth(kStaA, txf::kIpv4, Tcp(0)), kEth, 0, {}, 4, 0, 0, 0, 0, 0, 0},
      {"frame too short for its destination", AP, Bytes{0x02, 0x0a, 0, 0}, kEth, 0, {}, 4, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Reset();
    if (r.setup) r.setup(*this);
    wal_vdev* v = r.vd == AP ? ap_ : r.vd == STA ? sta_ : r.vd == IBSS ? ibss_ : mon_;
    const auto peers = Peers();
    EXPECT_EQ(0, Send(v, r.frame, r.flags, r.host_tid));
    const HostFrame& f = Last();
    if (r.reason) {
      EXPECT_EQ(1u, f.discarded);
      EXPECT_EQ(r.reason, f.rec.discard_reason);
      continue;
    }
    ASSERT_EQ(0u, f.discarded);
    EXPECT_EQ(peers[r.peer], f.peer);
    EXPECT_EQ(r.tid, LastTid());
    EXPECT_EQ(r.tx_flags, f.rec.tx_flags);
    EXPECT_EQ(r.kind & kSeenKind, f.kind);
    EXPECT_EQ(r.encap, f.rec.encap);
    EXPECT_EQ((int)r.frame.size() + r.len_delta, (int)f.rec.msdu_len);
    EXPECT_EQ(r.host_tid, f.rec.id_word >> 16 & 0xff);
  }
}

// Ethernet input takes the peer's frame-control template with the QoS-data
// bit unless the TID is 16; 802.11 input keeps its own frame control.
TEST_F(WalTxDe, FrameControlFollowsTheTemplateOrTheFrame) {
  sta_bss_->frame_type = 0x0108;  // ToDS data
  Send(sta_, txf::eth2(kBssid, kStaMac, txf::kIpv4, Tcp(0xb8)), kEth);
  EXPECT_EQ(0x0188, Last().rec.frame_ctl);
  Send(sta_, txf::raw_qos(0x01, kBssid, kStaMac, kUnknown, 3, txf::kIpv4, Tcp(0)), kRaw);
  EXPECT_EQ(0x0188, Last().rec.frame_ctl);
  sta_bss_->param_word &= ~kQos;
  Send(sta_, txf::eth2(kBssid, kStaMac, txf::kIpv4, Udp(0, 1000, 2000)), kEth);
  EXPECT_EQ(0x0108, Last().rec.frame_ctl);
  EXPECT_EQ(16u, LastTid());
  EXPECT_EQ(1000, Last().rec.port);
  EXPECT_EQ(0x0800, Last().rec.ether_type);
}

// A VLAN-stripping pdev takes the tag's 4 bytes off the MSDU length.
TEST_F(WalTxDe, VlanStrippingPdevShortensTheFrame) {
  wal_tx_de_pdev_of(pdev_)->vlan_strip = 1;
  const Bytes f = txf::eth2_vlan(kStaA, kApMac, 5, 7, txf::kIpv4, Tcp(0));
  Send(ap_, f, kEth);
  EXPECT_EQ(5u, LastTid());
  EXPECT_EQ(f.size() + 8 - 4, Last().rec.msdu_len);
}

// Station vdev with TDLS: a set-up request goes through the BSS peer even
// when a TDLS peer of its destination exists; data goes to that peer.
TEST_F(WalTxDe, TdlsSetupStaysWithTheBssPeerAndDataGoesDirect) {
  const Mac tdls_mac = {0x02, 0x0b, 0, 0, 0, 0x55};
  wal_peer* tdls = nullptr;
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] {
    ASSERT_EQ(0, wal_peer_alloc(sta_, &tdls, tdls_mac.data(), nullptr, nullptr, WAL_PEER_TYPE_4, nullptr));
  }));
  ASSERT_TRUE(sim::wait_idle());
  tdls->peer_flags |= 1u << 23;  // associated
  tdls->addr_flags |= kAllowData;
  tdls->param_word |= kQos;
  sta_->flags |= 1u << 9;
  Send(sta_, txf::eth2(tdls_mac, kStaMac, txf::kTdls, txf::tdls_action(0)), kEth);
  EXPECT_EQ(sta_bss_, Last().peer);
  EXPECT_EQ(1u, LastTid());
  EXPECT_EQ(0x004u, Last().rec.tx_flags);
  EXPECT_EQ(0x02u, Last().kind);
  Send(sta_, txf::eth2(tdls_mac, kStaMac, txf::kTdls, txf::tdls_action(3, 25)), kEth);  // teardown, reason 25
  EXPECT_EQ(sta_bss_, Last().peer);
  EXPECT_EQ(5u, LastTid());
  Send(sta_, txf::eth2(tdls_mac, kStaMac, txf::kIpv4, Tcp(0xb8)), kEth);
  EXPECT_EQ(tdls, Last().peer);
  EXPECT_EQ(5u, LastTid());
  // A peer without data allowed pauses other traffic to it.
  tdls->addr_flags &= ~kAllowData;
  Send(sta_, txf::eth2(tdls_mac, kStaMac, txf::kIpv4, Tcp(0x20)), kEth);
  EXPECT_EQ(1u, Last().discarded);
  EXPECT_EQ(4, Last().rec.discard_reason);
}

// ---- frames cut short -------------------------------------------------------------------
// A DHCP frame cut at every length: nothing is read past the bytes present
// (the buffer is exactly that long); a frame too short for its destination
// is a lookup failure, one too short for its UDP ports is no DHCP frame.
TEST_F(WalTxDe, FramesCutAtEachFieldStayWithinTheirBytes) {
  const Bytes f = txf::eth2(kStaA, kApMac, txf::kIpv4, Udp(0xb8, 68, 67));
  for (uint32_t n = 0; n <= f.size(); ++n) {
    SCOPED_TRACE(n);
    ClearCache(ap_);  // each cut classified afresh
    EXPECT_EQ(0, Send(ap_, f, kEth, 0, {}, n));
    if (n < 12) {
      EXPECT_EQ(1u, Last().discarded);
      EXPECT_EQ(4, Last().rec.discard_reason);
      continue;
    }
    ASSERT_EQ(0u, Last().discarded);
    EXPECT_EQ(sta_a_, Last().peer);
    const bool dhcp = n >= 14 + 20 + 4;
    EXPECT_EQ(dhcp ? 0x46u & kSeenKind : 0u, Last().kind);
    EXPECT_EQ(n >= 16 ? 5u : 0u, LastTid()) << "the DSCP needs the TOS byte";
  }
  // 802.11 input cut inside its header or its QoS control.
  const Bytes raw = txf::raw_qos(0x01, kBssid, kStaMac, kUnknown, 3, txf::kIpv4, Tcp(0));
  for (uint32_t n : {0u, 10u, 23u, 24u, 25u, 26u, 33u}) {
    SCOPED_TRACE(n);
    Send(sta_, raw, kRaw, 0, {}, n);
    if (n < 24) {
      EXPECT_EQ(1u, Last().discarded);
      continue;
    }
    EXPECT_EQ(n >= 25 ? 3u : 16u, LastTid());
  }
  // The trace line reads its ports and sequence only when present.
  g_wal_tx_de_trace = 1;
  Send(ap_, f, kEth, 0, {}, 36);
  EXPECT_TRUE(sim::diag_contains("IPA -T/H S: 68 D: 0 SN: 0"));
}

// Every encapsulation and protocol cut at every length: each cut is queued
// or reported as a lookup failure, and nothing is read past its bytes (the
// sanitizer build checks the exact-size buffer).
TEST_F(WalTxDe, EveryFrameKindCutAtEveryLengthIsQueuedOrDiscarded) {
  sta_->flags |= 1u << 9;  // TDLS rules on the station
  const struct {
    const char* what;
    wal_vdev* v;
    Bytes f;
    uint32_t flags;
  } frames[] = {
      {"VLAN DHCP", ap_, txf::eth2_vlan(kStaA, kApMac, 3, 5, txf::kIpv4, Udp(0, 68, 67)), kEth},
      {"802.3 IPv4", ap_, txf::eth8023(kStaA, kApMac, txf::kIpv4, Tcp(0xb8)), kEth},
      {"IPv6", ap_, txf::eth2(kStaA, kApMac, txf::kIpv6, txf::ipv6(0xb8, 1, txf::kUdp, 8)), kEth},
      {"ARP", sta_, txf::eth2(kBssid, kStaMac, txf::kArp, txf::arp(kStaMac)), kEth},
      {"EAPOL", sta_, txf::eth2(kBssid, kStaMac, txf::kEapol, txf::eapol()), kEth},
      {"TDLS teardown", sta_, txf::eth2(kUnknown, kStaMac, txf::kTdls, txf::tdls_action(3, 25)), kEth},
      {"native Wi-Fi four addresses", sta_, txf::nwifi(0x03, kBssid, kStaMac, kUnknown, txf::kIpv4, Tcp(0), kStaMac),
       kNwifi},
      {"raw QoS data", sta_, txf::raw_qos(0x01, kBssid, kStaMac, kUnknown, 6, txf::kEapol, txf::eapol()), kRaw},
      {"group IGMP", ibss_, txf::eth2(kMcast, kIbssMac, txf::kIpv4, txf::ipv4(txf::kIgmp, 0, 0, 0, 0, 0)), kEth},
  };
  for (const auto& fr : frames) {
    for (uint32_t n = 0; n <= fr.f.size(); ++n) {
      SCOPED_TRACE(std::string(fr.what) + " cut at " + std::to_string(n));
      ClearCache(fr.v);
      EXPECT_EQ(0, Send(fr.v, fr.f, fr.flags, 0, {}, n));
      if (Last().discarded) {
        EXPECT_EQ(4, Last().rec.discard_reason);
      } else {
        EXPECT_NE(nullptr, Last().tid);
      }
    }
  }
  EXPECT_EQ(0, sim::fatal_count());
}

// ---- the lookup cache ----------------------------------------------------------------------
TEST_F(WalTxDe, CacheHitsFillsAndEvictsTheLeastHitEntry) {
  const auto flow = [](uint8_t tos) { return txf::eth2(kStaA, kApMac, txf::kIpv4, Tcp(tos)); };
  const wal_tx_de_counters before = g_wal_tx_de_counters;
  Send(ap_, flow(0xb8), kEth);
  Send(ap_, flow(0xb8), kEth);
  EXPECT_EQ(before.fills + 1, g_wal_tx_de_counters.fills);
  EXPECT_EQ(before.hits_parse + 1, g_wal_tx_de_counters.hits_parse);
  EXPECT_EQ(5u, LastTid());
  EXPECT_EQ(flow(0xb8).size() + 8, Last().rec.msdu_len);
  EXPECT_EQ(0x20000u, Last().rec.encap);
  // Flows differing only in the TOS byte take entries of their own; the
  // fifth evicts the least-hit one (TOS 0x20, hit once).
  for (int i = 0; i < 3; ++i) Send(ap_, flow(0xb8), kEth);
  for (uint8_t tos : {0x20, 0x40, 0x60}) {
    Send(ap_, flow(tos), kEth);
    Send(ap_, flow(tos), kEth);
  }
  Send(ap_, flow(0x40), kEth);
  Send(ap_, flow(0x60), kEth);
  const uint32_t fills = g_wal_tx_de_counters.fills;
  EXPECT_EQ(before.fills + 4, fills);
  Send(ap_, flow(0x80), kEth);
  EXPECT_EQ(fills + 1, g_wal_tx_de_counters.fills);
  const uint32_t hits = g_wal_tx_de_counters.hits_parse;
  Send(ap_, flow(0xb8), kEth);
  Send(ap_, flow(0x40), kEth);
  Send(ap_, flow(0x60), kEth);
  Send(ap_, flow(0x80), kEth);
  EXPECT_EQ(hits + 4, g_wal_tx_de_counters.hits_parse);
  Send(ap_, flow(0x20), kEth);  // evicted: a miss
  EXPECT_EQ(hits + 4, g_wal_tx_de_counters.hits_parse);
}

// Group, ARP, EAPOL and TDLS frames never hit, and never fill; a DHCP frame
// whose destination, IP header start and protocol match a cached flow hits it.
TEST_F(WalTxDe, ControlPathFramesNeverFillAndGroupFramesNeverHit) {
  const wal_tx_de_counters before = g_wal_tx_de_counters;
  Send(ap_, txf::eth2(kStaA, kApMac, txf::kArp, txf::arp(kApMac)), kEth);
  Send(ap_, txf::eth2(kStaA, kApMac, txf::kEapol, txf::eapol()), kEth);
  Send(ap_, txf::eth2(kStaA, kApMac, txf::kIpv4, Udp(0, 68, 67)), kEth);
  EXPECT_EQ(before.fills, g_wal_tx_de_counters.fills);
  // A group frame fills an entry but never hits it.
  Send(ap_, txf::eth2(kBcast, kApMac, txf::kIpv4, Udp(0, 9, 9)), kEth);
  Send(ap_, txf::eth2(kBcast, kApMac, txf::kIpv4, Udp(0, 9, 9)), kEth);
  EXPECT_EQ(before.fills + 2, g_wal_tx_de_counters.fills);
  EXPECT_EQ(before.hits_parse, g_wal_tx_de_counters.hits_parse);
  Send(ap_, txf::eth2(kStaA, kApMac, txf::kIpv4, Udp(0, 5000, 5001)), kEth);
  EXPECT_EQ(before.fills + 3, g_wal_tx_de_counters.fills);
  Send(ap_, txf::eth2(kStaA, kApMac, txf::kIpv4, Udp(0, 68, 67)), kEth);
  EXPECT_EQ(before.hits_parse + 1, g_wal_tx_de_counters.hits_parse);
  EXPECT_EQ(0u, Last().kind);
  EXPECT_EQ(68, Last().rec.port);
}

// An IPv6 flow hits only when bytes 14-17 and the next header match.
TEST_F(WalTxDe, Ipv6FlowHitsOnTrafficClassFlowLabelAndNextHeader) {
  const auto flow = [](uint32_t label, uint8_t next) {
    return txf::eth2(kStaA, kApMac, txf::kIpv6, txf::ipv6(0xb8, label, next));
  };
  const uint32_t hits = g_wal_tx_de_counters.hits_parse;
  Send(ap_, flow(0x12345, txf::kUdp), kEth);
  Send(ap_, flow(0x12345, txf::kUdp), kEth);
  EXPECT_EQ(hits + 1, g_wal_tx_de_counters.hits_parse);
  Send(ap_, flow(0x12346, txf::kUdp), kEth);  // another flow label: bytes 16-17
  Send(ap_, flow(0x12345, txf::kTcp), kEth);  // another next header
  Send(ap_, flow(0x22345, txf::kUdp), kEth);  // bytes 14-15
  EXPECT_EQ(hits + 1, g_wal_tx_de_counters.hits_parse);
}

// The TID delete invalidates the entries of its context; a peer delete
// finds none left naming the peer (the check asserts otherwise).
TEST_F(WalTxDe, TidAndPeerDeleteInvalidateTheCache) {
  const Bytes f = txf::eth2(kStaA, kApMac, txf::kIpv4, Tcp(0xb8));
  Send(ap_, f, kEth);
  wal_peer_tid* t = Last().tid;
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(1u, ap_->tx_de->entry[ap_->tx_de->last_hit].valid);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_peer_tid_delete(sta_a_, 5); }));
  ASSERT_TRUE(sim::wait_idle());
  for (const wal_tx_de_cache_entry& e : ap_->tx_de->entry) EXPECT_FALSE(e.valid && e.tid == t);
  Send(ap_, f, kEth);
  Send(ap_, f, kEth);
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_RT, [&] { wal_peer_free(sta_a_); }));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0, sim::fatal_count());
  for (const wal_tx_de_cache_entry& e : ap_->tx_de->entry) EXPECT_FALSE(e.valid);
}

// ---- metadata --------------------------------------------------------------------------
// Frames with classification metadata: by its AST index and TOS; a DHCP
// exchange with vdev flag bit 4 never hits; metadata of a type above 4, or
// with raw 802.11 input, or cut short, is ignored (the frame is parsed).
TEST_F(WalTxDe, MetadataClassifiesAndCachesByItsFields) {
  const uint16_t ast = sta_a_->main_ast;
  txf::Meta m;
  m.dest_ast = ast;
  m.proto = txf::kTcp;
  m.tos = 0xb8;
  m.ether_type = txf::kIpv4;
  m.sport = 5001;
  m.dport = 80;
  const Bytes f = txf::eth2(kStaA, kApMac, txf::kIpv4, Tcp(0));
  const uint32_t hits = g_wal_tx_de_counters.hits_meta;
  Send(ap_, f, kEth, 0, txf::meta(m));
  EXPECT_EQ(sta_a_, Last().peer);
  EXPECT_EQ(5u, LastTid()) << "the metadata's TOS, not the frame's";
  EXPECT_EQ(5001, Last().rec.port);
  Send(ap_, f, kEth, 0, txf::meta(m));
  EXPECT_EQ(hits + 1, g_wal_tx_de_counters.hits_meta);
  // Ignored metadata: the frame's TOS (0) decides.
  txf::Meta bad = m;
  bad.type = 5;
  Send(ap_, f, kEth, 0, txf::meta(bad));
  EXPECT_EQ(0u, LastTid());
  Bytes cut = txf::meta(m);
  cut.resize(40);
  Send(ap_, f, kEth, 0, cut);
  EXPECT_EQ(0u, LastTid());
  // DHCP server-to-client with vdev flag bit 4: never a hit.
  ap_->flags |= 1u << 4;
  txf::Meta dhcp = m;
  dhcp.proto = txf::kUdp;
  dhcp.sport = 67;
  dhcp.dport = 68;
  const uint32_t h2 = g_wal_tx_de_counters.hits_meta;
  Send(ap_, txf::eth2(kStaA, kApMac, txf::kIpv4, Udp(0, 67, 68)), kEth | kForward, 0, txf::meta(dhcp));
  Send(ap_, txf::eth2(kStaA, kApMac, txf::kIpv4, Udp(0, 67, 68)), kEth | kForward, 0, txf::meta(dhcp));
  EXPECT_EQ(h2, g_wal_tx_de_counters.hits_meta);
  // A host AST index naming another vdev's peer selects nothing.
  txf::Meta other = m;
  other.dest_ast = sta_bss_->main_ast;
  Send(ap_, f, kEth, 0, txf::meta(other));
  EXPECT_EQ(1u, Last().discarded);
  EXPECT_EQ(4, Last().rec.discard_reason);
}

// A host AST hint naming another vdev's peer does not select it either.
TEST_F(WalTxDe, HostHintOfAnotherVdevsPeerIsRefused) {
  ap_->flags |= 1u << 5;
  Send(ap_, txf::eth2(kBcast, kApMac, txf::kIpv4, Tcp(0)), kEth | kForward, 0, {}, 0xffffffff, sta_bss_->main_ast);
  EXPECT_EQ(1u, Last().discarded);
  Send(ap_, txf::eth2(kBcast, kApMac, txf::kIpv4, Tcp(0)), kEth | kForward, 0, {}, 0xffffffff, sta_a_->main_ast);
  EXPECT_EQ(sta_a_, Last().peer);
  EXPECT_EQ(0u, LastTid());
}

// ---- odds and ends -------------------------------------------------------------------------
TEST_F(WalTxDe, NullVdevReturnsAtOnceAndDiscardsAreCountedPerVdev) {
  const tx_send_comp_pending before[2] = {Pending(3), Pending(4)};
  const uint16_t sched_posts = tx_sched_post_count();
  ASSERT_TRUE(test_boot::run_on(WLAN_THREAD_BE, [&] {
    EXPECT_EQ(0, zn_wal_tx_de_input(nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr));
  }));
  EXPECT_EQ(before[0].tail, Pending(3).tail);
  EXPECT_EQ(before[1].tail, Pending(4).tail);
  EXPECT_EQ(sched_posts, tx_sched_post_count());
  Send(ap_, txf::eth2(kUnknown, kApMac, txf::kIpv4, Tcp(0)), kEth);
  ap_->flags |= 1u << 3;
  Send(ap_, txf::eth2(kBcast, kApMac, txf::kIpv4, Tcp(0)), kEth);
  EXPECT_EQ(1u, ap_->tx_de->lookup_discards);
  EXPECT_EQ(1u, ap_->tx_de->no_route_discards);
}

// A DSCP map with an entry above 7 is refused whole.
TEST_F(WalTxDe, DscpMapWithATidAbove7IsRefused) {
  wal_tx_dscp_map_cmd m{};
  for (uint32_t i = 0; i < WAL_TX_DSCP_VALUES; ++i) m.tid[i] = 7;
  m.tid[63] = 8;
  wal_tx_de_setup_dscp_mapping(pdev_, &m);
  EXPECT_EQ(5u, wal_tx_de_pdev_of(pdev_)->dscp_map[46]);
  m.tid[63] = 7;
  wal_tx_de_setup_dscp_mapping(pdev_, &m);
  EXPECT_EQ(7u, wal_tx_de_pdev_of(pdev_)->dscp_map[46]);
}

}  // namespace

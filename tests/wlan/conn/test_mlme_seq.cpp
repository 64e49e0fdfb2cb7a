// The MLME's internal WMI sequences on a small device: the update's
// thirteen steps and the delete's four, the completion events the hook
// swallows or lets through, the abort, and what each builder sends (read
// back from the TLV table the device's handlers would get).
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <memory>
#include <vector>
#include "tests/support/fw_boot.h"
#include "hostif/wmi/wmi_wire.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_mlme_cmd_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

using Mac = std::array<uint8_t, 6>;
const Mac kOwn = {0x02, 0x00, 0x00, 0x00, 0x01, 0x01};
const Mac kAp = {0x02, 0xaa, 0, 0, 0, 1};
const Mac kOther = {0x02, 0xaa, 0, 0, 0, 9};

// A command as the handler got it: its id and its TLV entries (a structure
// as words from its header on, an array as bytes).
struct Cmd {
  uint32_t id;
  std::vector<std::vector<uint32_t>> struc;
  std::vector<std::vector<uint8_t>> array;
  uint32_t w(uint32_t i, uint32_t k = 0) const { return struc.at(k).at(i); }
};
struct Seen {
  std::vector<Cmd> cmds;
  std::vector<bool> hooks;  // register (true) / deregister (false) of hook 0
  uint32_t (*hook)(uint32_t, const uint8_t*, uint32_t) = nullptr;
  uint32_t roam_flag31 = 0;
};
Seen g;

void record_cmd(uint32_t id, void* tlvs, uint32_t) {
  Cmd c{id, {}, {}};
  const auto* e = static_cast<const wmitlv_array_entry*>(tlvs);
  for (int i = 0; i < 4; ++i) {
    std::vector<uint32_t> words;
    std::vector<uint8_t> bytes;
    if (e[i].ptr) {
      const auto* p = static_cast<const uint8_t*>(e[i].ptr);
      bytes.assign(p, p + e[i].count);
      uint32_t h;
      std::memcpy(&h, p, 4);
      const uint32_t n = (h & 0xffff) / 4 + 1;
      for (uint32_t k = 0; k < n && k < 64; ++k) {
        uint32_t x;
        std::memcpy(&x, p + 4 * k, 4);
        words.push_back(x);
      }
    }
    c.struc.push_back(words);
    c.array.push_back(bytes);
  }
  g.cmds.push_back(c);
}
const wlan_mlme_cmd_ops kCmds = {record_cmd, record_cmd, record_cmd};
void reg_hook(uint32_t hook, uint32_t (*fn)(uint32_t, const uint8_t*, uint32_t)) {
  if (hook == 0) g.hooks.push_back(true), g.hook = fn;
}
void dereg_hook(uint32_t hook) {
  if (hook == 0) g.hooks.push_back(false), g.hook = nullptr;
}
const wlan_conn_offld_ops kOffld = {nullptr, nullptr, reg_hook, dereg_hook};
uint32_t roam_param(const wlan_roam_vdev*, uint32_t id) { return id == 29 ? g.roam_flag31 : 0; }
wlan_conn_roam_ops make_roam() {
  wlan_conn_roam_ops o;
  o.get_param = roam_param;
  return o;
}
const wlan_conn_roam_ops kRoam = make_roam();

std::vector<std::pair<void*, uint32_t>> g_done;
void done(void* arg, uint32_t status) { g_done.push_back({arg, status}); }

// A completion event's payload: header, vdev id, peer (two words).
std::vector<uint8_t> Event(uint32_t vdev, const Mac& peer) {
  std::vector<uint8_t> b(20, 0);
  b[4] = (uint8_t)vdev;
  std::memcpy(b.data() + 8, peer.data(), 4);
  b[12] = peer[4], b[13] = peer[5];
  return b;
}

class MlmeSeq : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    g = {};
    g_done.clear();
    wlan_mlme_cmd_register(&kCmds);
    wlan_conn_offld_register(&kOffld);
    wlan_conn_roam_register(&kRoam);
    dev = std::make_unique<wlan_dev>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 4;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    ASSERT_EQ(0, wlan_mlme_init(dev.get()));
    ctx = dev->mlme;
    for (int i = 0; i < 2; ++i) {
      wlan_vdev* x = dev->vdevs[i];
      x->dev = dev.get();
      x->id = (uint8_t)i;
      x->mlme = ctx;
      x->roam_ctx = reinterpret_cast<wlan_roam_vdev*>(&roam[i]);
    }
    v = dev->vdevs[1];
    s = wlan_mlme_session_alloc(ctx, ctx->session_count, kAp.data());
    ASSERT_NE(nullptr, s);
    s->vdev = v;
    wlan_mlme_session_init(s, kOwn.data(), kAp.data(), 1);
    s->chan = {5180, 5190, 0, 0, 0x4a & 0xf, {0x12, 0x34}};
    s->aid = 7;
    s->beacon_interval = 100;
    s->bss_cap = 0x0811;
    s->listen_interval = 3;
    s->ssid.len = 4;
    std::memcpy(s->ssid.ssid, "roam", 4);
    s->rates.count = 3;
    s->rates.rates[0] = 0x8c, s->rates.rates[1] = 0x12, s->rates.rates[2] = 0x98;
    s->rates.ext_count = 2;
    s->rates.ext_rates[0] = 0x0c, s->rates.ext_rates[1] = 0x24;  // 0x0c repeats 0x8c
  }
  void TearDown() override {
    wlan_mlme_cmd_register(nullptr);
    wlan_conn_offld_register(nullptr);
    wlan_conn_roam_register(nullptr);
    EXPECT_EQ(0, sim::fatal_count());
  }
  // The step timer's run when the kick armed it.
  bool Fire() {
    if (s->seq_timer.next == CMNOS_TIMER_NOT_ARMED) return false;
    cmnos_timer_disarm(&s->seq_timer);
    wlan_mlme_seq_step_timeout(&s->seq_timer, s);
    return true;
  }
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> r;
    for (const Cmd& c : g.cmds) r.push_back(c.id);
    return r;
  }
  uint32_t Offer(uint32_t id, uint32_t vdev, const Mac& peer) {
    const auto e = Event(vdev, peer);
    return g.hook ? g.hook(id, e.data(), (uint32_t)e.size()) : 0;
  }
  // The whole update, every completion answered; the commands it sent.
  std::vector<Cmd> Update() {
    g.cmds.clear();
    EXPECT_EQ(1u, wlan_mlme_session_host_update(v, kAp.data(), done, this));
    for (int i = 0; i < 4 && Fire(); ++i) {
      Offer(0x5001, 1, kAp);
      Offer(0x6006, 1, kAp);
    }
    return g.cmds;
  }
  const Cmd& Find(const std::vector<Cmd>& cmds, uint32_t id, uint32_t param = 0) {
    for (const Cmd& c : cmds)
      if (c.id == id && (!param || c.w(2) == param)) return c;
    static Cmd none{0, {}, {}};
    ADD_FAILURE() << "no command 0x" << std::hex << id << " " << param;
    return none;
  }
  std::unique_ptr<wlan_dev> dev;
  wlan_mlme_ctx* ctx = nullptr;
  wlan_vdev* v = nullptr;
  wlan_mlme_session* s = nullptr;
  uint64_t roam[2][2] = {};
};

TEST_F(MlmeSeq, UpdateWaitsOnItsCompletionsAndSwallowsThem) {
  for (bool qos : {false, true}) {
    SCOPED_TRACE(qos ? "QoS" : "no QoS");
    g.cmds.clear();
    g.hooks.clear();
    g_done.clear();
    s->internal_setup = 0;
    wlan_mlme_session_set_caps(s, qos ? (uint32_t)WLAN_MLME_CAP_WMM : 0u);
    ASSERT_EQ(1u, wlan_mlme_session_host_update(v, kAp.data(), done, this));
    EXPECT_EQ(std::vector<bool>{true}, g.hooks) << "the event filter is hook 0";
    ASSERT_TRUE(Fire());
    EXPECT_EQ((std::vector<uint32_t>{0x6001, 0x5003}), Ids()) << "waits for the vdev start";
    // Another vdev's start response goes to the host and changes nothing.
    EXPECT_EQ(0u, Offer(0x5001, 0, kAp));
    EXPECT_FALSE(Fire());
    EXPECT_EQ(0u, Offer(0x5002, 1, kAp)) << "not the awaited event";
    EXPECT_EQ(28u, Offer(0x5001, 1, kAp));
    ASSERT_TRUE(Fire());
    std::vector<uint32_t> want = {0x6001, 0x5003};
    if (qos) want.push_back(0x500d);
    want.insert(want.end(), {0x5008, 0x6005});
    EXPECT_EQ(want, Ids()) << "waits for the peer assoc";
    // Another peer's confirmation is not consumed.
    EXPECT_EQ(0u, Offer(0x6006, 1, kOther));
    EXPECT_FALSE(Fire());
    // The host waits for this one too: it advances the sequence and still goes through, once.
    v->pending_resp = 0x6006;
    EXPECT_EQ(0u, Offer(0x6006, 1, kAp));
    EXPECT_EQ(0u, v->pending_resp);
    EXPECT_TRUE(g_done.empty());
    ASSERT_TRUE(Fire());
    want.insert(want.end(), {0x5008, 0x5008, 0x5008, 0x5008, 0x5008, 0x5008, 0x5005});
    EXPECT_EQ(want, Ids());
    EXPECT_EQ((std::vector<std::pair<void*, uint32_t>>{{this, 0}}), g_done);
    EXPECT_EQ(1u, s->internal_setup);
    EXPECT_EQ((std::vector<bool>{true, false}), g.hooks);
    EXPECT_EQ(0u, s->seq_kind);
    EXPECT_EQ(0u, Offer(0x6006, 1, kAp)) << "no sequence runs";
  }
}

// The update's first step and the peer the address has: none, or the
// roam's live temporary peer (type 0x80) of the vdev, is created / taken
// over by the create (the session's internal peer); the vdev's BSS peer
// of the address stays the connection's without a create; any other row
// of the address (another vdev's, one being torn down, another type) ends
// the set-up with status 9 before anything is sent.
TEST_F(MlmeSeq, PeerStepAndThePeerTheAddressHas) {
  enum Want { kCreate, kKeep, kEnd };
  struct Case {
    const char* name;
    bool row;
    uint8_t type;
    int owner;  // vdev index
    bool bss, deleted;
    Want want;
  } cases[] = {
      {"NoPeer", false, 0, 1, false, false, kCreate},
      {"TemporaryPeer", true, WLAN_PEER_TYPE_INTERNAL, 1, false, false, kCreate},
      {"TemporaryPeerTornDown", true, WLAN_PEER_TYPE_INTERNAL, 1, false, true, kEnd},
      {"TemporaryPeerOfAnotherVdev", true, WLAN_PEER_TYPE_INTERNAL, 0, false, false, kEnd},
      {"OwnBssPeer", true, WLAN_PEER_TYPE_BSS, 1, true, false, kKeep},
      {"OwnStationPeer", true, WLAN_PEER_TYPE_STA, 1, false, false, kEnd},
      {"AnotherVdevsBssPeer", true, WLAN_PEER_TYPE_BSS, 0, true, false, kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wlan_peer rows[4] = {};
    dev->peer_table = rows;
    dev->peer_rows = 4;
    v->bss_peer = dev->vdevs[0]->bss_peer = nullptr;
    if (c.row) {
      wlan_peer& p = rows[2];
      std::memcpy(p.mac_addr, kAp.data(), 6);
      p.row_index = 2;
      p.ref_count = c.deleted ? 0 : 1;
      p.delete_flags = c.deleted ? WLAN_PEER_DEL_DELETED : 0;
      p.type = c.type;
      p.vdev = dev->vdevs[c.owner];
      if (c.bss) p.vdev->bss_peer = &p;
    }
    g_done.clear();
    s->internal_peer = 0;
    const std::vector<Cmd> cmds = Update();
    std::vector<uint32_t> ids;
    for (const Cmd& k : cmds) ids.push_back(k.id);
    switch (c.want) {
      case kCreate:
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(0x6001u, ids.front());
        EXPECT_EQ(1u, s->internal_peer);
        EXPECT_EQ((std::vector<std::pair<void*, uint32_t>>{{this, 0}}), g_done);
        break;
      case kKeep:
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(0x5003u, ids.front()) << "no create: the vdev start first";
        EXPECT_EQ(0u, s->internal_peer);
        EXPECT_EQ((std::vector<std::pair<void*, uint32_t>>{{this, 0}}), g_done);
        break;
      case kEnd:
        EXPECT_TRUE(ids.empty());
        EXPECT_EQ(0u, s->internal_peer);
        EXPECT_EQ((std::vector<std::pair<void*, uint32_t>>{{this, 9}}), g_done);
        break;
    }
    EXPECT_EQ(0u, s->seq_kind);
    v->bss_peer = dev->vdevs[0]->bss_peer = nullptr;
    dev->peer_table = nullptr;
    dev->peer_rows = 0;
  }
}

TEST_F(MlmeSeq, DeleteDuringUpdateEndsItWith9ThenTearsDown) {
  int del = 0;
  ASSERT_EQ(1u, wlan_mlme_session_host_update(v, kAp.data(), done, this));
  ASSERT_TRUE(Fire());
  g.cmds.clear();
  EXPECT_EQ(1u, wlan_mlme_session_delete(v, kAp.data(), 0, done, &del));
  EXPECT_EQ((std::vector<std::pair<void*, uint32_t>>{{this, 9}}), g_done);
  EXPECT_EQ(0u, Offer(0x5001, 1, kAp)) << "the aborted update no longer waits";
  ASSERT_TRUE(Fire());
  EXPECT_EQ(std::vector<uint32_t>{0x5006}, Ids());
  EXPECT_EQ(28u, Offer(0x5002, 1, kAp));
  ASSERT_TRUE(Fire());
  EXPECT_EQ((std::vector<uint32_t>{0x5006, 0x6003, 0x6002}), Ids());
  EXPECT_EQ(0xfffdffffu, g.cmds[1].w(4)) << "every TID but 17";
  EXPECT_EQ(0u, Offer(0x6007, 1, kOther));
  EXPECT_EQ(28u, Offer(0x6007, 1, kAp));
  ASSERT_TRUE(Fire());
  EXPECT_EQ((std::vector<uint32_t>{0x5006, 0x6003, 0x6002, 0x5007}), Ids());
  EXPECT_EQ((std::vector<std::pair<void*, uint32_t>>{{this, 9}, {&del, 0}}), g_done);
  EXPECT_EQ(nullptr, wlan_mlme_session_find(v, kAp.data(), ctx, 4)) << "the delete frees the session";
}

TEST_F(MlmeSeq, BusySessionsAndImmediateDeletes) {
  int a = 0, b = 0;
  // An update runs: a second is not started, the delete waits for its vdev stop.
  ASSERT_EQ(1u, wlan_mlme_session_host_update(v, kAp.data(), done, &b));
  EXPECT_EQ(0u, wlan_mlme_session_host_update(v, kAp.data(), done, &b)) << "one runs already";
  EXPECT_EQ(1u, wlan_mlme_session_delete(v, kAp.data(), 0, done, &a));
  // While the delete runs: nothing more, and no update.
  EXPECT_EQ(0u, wlan_mlme_session_delete(v, kAp.data(), 0, done, &a));
  EXPECT_EQ(9u, wlan_mlme_session_host_update(v, kAp.data(), done, &b));
  EXPECT_EQ((std::vector<std::pair<void*, uint32_t>>{{&b, 9}}), g_done);
  // Its abort ends it with 9 and frees the session.
  wlan_mlme_host_seq_abort(s);
  EXPECT_EQ((std::vector<std::pair<void*, uint32_t>>{{&b, 9}, {&a, 9}}), g_done);
  EXPECT_EQ(nullptr, wlan_mlme_session_find(v, kAp.data(), ctx, 4));
  // An immediate delete of a session with its internal peer: one peer delete, no sequence.
  s = wlan_mlme_session_alloc(ctx, ctx->session_count, kAp.data());
  s->vdev = v;
  wlan_mlme_session_init(s, kOwn.data(), kAp.data(), 1);
  s->internal_peer = 1;
  g.cmds.clear();
  g_done.clear();
  EXPECT_EQ(0u, wlan_mlme_session_delete(v, kAp.data(), 1, done, &a));
  ASSERT_EQ(std::vector<uint32_t>{0x6002}, Ids());
  EXPECT_EQ((std::vector<uint32_t>{(0x301u << 16) | 12, 1, 0x0000aa02, 0x0100}), g.cmds[0].struc[0]);
  EXPECT_EQ((std::vector<std::pair<void*, uint32_t>>{{&a, 0}}), g_done);
  EXPECT_EQ(nullptr, wlan_mlme_session_find(v, kAp.data(), ctx, 4));
}

TEST_F(MlmeSeq, VdevStartWmmAndParameters) {
  s->neg_ht.present = 1;
  s->neg_ht.cap_info = 0x1;  // LDPC
  s->neg_ht.mcs_set[0] = 0xff, s->neg_ht.mcs_set[1] = 0xff;
  s->ht_cap.present = 1;
  s->ht_cap.mcs_set[0] = 0xff;  // one stream
  s->wmm_ac[2] = {1, 2, 3, 4, 94};
  s->dtim[0] = 3, s->dtim[1] = 9, s->dtim[2] = 2;
  s->qos_info = {1, 0x3};
  s->rsn_cur.caps = 0x80;
  s->pmf_cfg = 0x80;
  wlan_mlme_session_set_caps(s, WLAN_MLME_CAP_WMM);
  const auto cmds = Update();
  const Cmd& st = Find(cmds, 0x5003);
  EXPECT_EQ(88u, st.w(0) >> 16);
  EXPECT_EQ(1u, st.w(1));
  EXPECT_EQ(5u, st.w(2)) << "requestor";
  EXPECT_EQ(100u, st.w(3));
  EXPECT_EQ(1u, st.w(4)) << "DTIM period";
  EXPECT_EQ(0x8u, st.w(5)) << "LDPC, SSID present";
  EXPECT_EQ(4u, st.w(6));
  EXPECT_EQ(0, std::memcmp(&st.struc[0][7], "roam", 4));
  EXPECT_EQ(1u, st.w(19)) << "streams: the BSS has one";
  EXPECT_EQ(1u, st.w(20));
  EXPECT_EQ((std::vector<uint32_t>{(80u << 16) | 24, 5180, 5190, 0, 0xa, 0x12u << 16, (0x34u << 7) & 0x7f00}),
            st.struc[1]);
  const Cmd& wmm = Find(cmds, 0x500d);
  EXPECT_EQ(1u, wmm.w(1));
  // Category 2: CWmin 2^3-1, CWmax 2^4-1, AIFSN 2, TXOP 94, ACM 1.
  EXPECT_EQ((std::vector<uint32_t>{7, 15, 2, 94, 1, 0}),
            std::vector<uint32_t>(wmm.struc[0].begin() + 2 + 14 + 1, wmm.struc[0].begin() + 2 + 14 + 7));
  const std::pair<uint32_t, uint32_t> params[] = {{13, 1}, {71, 2}, {122, 3}, {123, 9}, {124, 2}, {26, 1}, {45, 0}};
  for (const auto& [id, value] : params) EXPECT_EQ(value, Find(cmds, 0x5008, id).w(3)) << id;
  const Cmd& pmf = Find(cmds, 0x4003);
  EXPECT_EQ((std::vector<uint32_t>{0, 34, 1}), std::vector<uint32_t>(pmf.struc[0].begin() + 1, pmf.struc[0].end()));
  const Cmd& up = Find(cmds, 0x5005);
  EXPECT_EQ((std::vector<uint32_t>{1, 7, 0x0000aa02, 0x0100}), std::vector<uint32_t>(up.struc[0].begin() + 1, up.struc[0].end()));
}

TEST_F(MlmeSeq, BeamformingRoles) {
  // BSS and device VHT words: bits 11 SU beamformer, 12 SU beamformee, 19 MU beamformer, 20 MU beamformee.
  const struct {
    uint32_t bss, own, value;
  } cases[] = {
      {1u << 11, 1u << 12, 1},                  // SU: we are beamformee
      {1u << 19, 1u << 20, 3},                  // MU beamformee: 1 + 2
      {1u << 12, 1u << 11, 4},                  // we are SU beamformer
      {1u << 20, 1u << 19, 8},                  // we are MU beamformer
      {0x180800u | (1u << 12), 0x181800u, 15},  // everything
      {1u << 11, 1u << 11, 0},
  };
  s->vht_cap.present = s->neg_vht.present = 1;
  for (const auto& c : cases) {
    s->vht_cap.cap_info = c.bss, s->neg_vht.cap_info = c.own;
    g.hooks.clear();
    EXPECT_EQ(c.value, Find(Update(), 0x5008, 45).w(3)) << std::hex << c.bss << " " << c.own;
  }
  s->neg_vht.present = 0;
  EXPECT_EQ(0u, Find(Update(), 0x5008, 45).w(3)) << "no VHT on our side";
}

TEST_F(MlmeSeq, PeerAssocRatesFlagsAndVhtMaps) {
  s->ht_cap.present = s->neg_ht.present = 1;
  s->ht_cap.cap_info = 0x0c | 0x1 | 0x100;  // SM power save 3, LDPC, STBC bit 8
  s->ht_cap.ampdu_params = 0x3 | (5 << 2);  // exponent 3, spacing code 5
  s->ht_cap.mcs_set[2] = 0xff;              // nothing in common with the device's
  s->neg_ht.mcs_set[0] = 0xff;
  s->rsn_cur.kind = WLAN_RSN_KIND_RSN;
  s->chan.phy_mode = 0;  // 20 MHz
  auto cmds = Update();
  const Cmd& a = Find(cmds, 0x6005);
  EXPECT_EQ(0x65u, a.w(0) >> 16);
  EXPECT_EQ(0x0000aa02u, a.w(1));
  EXPECT_EQ(0x0100u, a.w(2));
  EXPECT_EQ(1u, a.w(3));
  EXPECT_EQ(1u, a.w(4)) << "new association";
  EXPECT_EQ(7u, a.w(5));
  EXPECT_EQ(0x800u | 0x1002 | 0x8000 | 0x10000 | 0x200000 | 0x4, a.w(6)) << std::hex << a.w(6);
  EXPECT_EQ(0x811u, a.w(7));
  EXPECT_EQ(3u, a.w(8));
  EXPECT_EQ((1u << 16) - 1, a.w(10));
  EXPECT_EQ(4u, a.w(11));
  EXPECT_EQ(1u, a.w(13));
  EXPECT_EQ(0u, a.w(15));
  EXPECT_EQ((std::vector<uint8_t>{0x8c, 0x12, 0x98, 0x24}), a.array[1]) << "each rate once";
  EXPECT_EQ(4u, a.w(18));
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}), a.array[2]) << "no common MCS gives 0-7";
  EXPECT_EQ(8u, a.w(19));
  EXPECT_TRUE(a.struc[3].empty()) << "no VHT";
  // VHT: device receive map 0xfffa (2 streams, MCS 0-9), BSS transmit map 0xfffe (1 stream).
  s->vht_cap.present = s->neg_vht.present = 1;
  s->neg_vht.rx_mcs_map = 0xfffa, s->vht_cap.tx_mcs_map = 0xfffe;
  s->neg_vht.tx_mcs_map = 0xfffa, s->vht_cap.rx_mcs_map = 0xfff5;
  s->neg_vht.rx_highest = 780, s->vht_cap.tx_highest = 390;
  s->neg_vht.tx_highest = 600, s->vht_cap.rx_highest = 700;
  s->vht_cap.cap_info = 0x10 | (7u << 23);
  s->ht_cap.mcs_set[0] = 0x0f, s->ht_cap.mcs_set[1] = 0x01;  // MCS 0-3 and 8 in common
  s->neg_ht.mcs_set[1] = 0xff;
  g_done.clear();
  cmds = Update();
  const Cmd& b = Find(cmds, 0x6005);
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3, 8}), b.array[2]);
  ASSERT_EQ(6u, b.struc[3].size());
  EXPECT_EQ(0x66u, b.struc[3][0] >> 16);
  EXPECT_EQ(390u, b.struc[3][1]);
  EXPECT_EQ(0xfffeu, b.struc[3][2]) << "2-stream field 3, 1-stream lowered to the BSS's";
  EXPECT_EQ(600u, b.struc[3][3]);
  EXPECT_EQ(0xfff5u, b.struc[3][4]);
  EXPECT_EQ(1u, b.w(13)) << "one stream from the receive map";
  EXPECT_EQ((1u << 20) - 1, b.w(10)) << "the VHT exponent";
  EXPECT_EQ(0x10u | (7u << 23), b.w(14));
  EXPECT_EQ(0x2001002u | 0x10000, b.w(6) & 0x2011002u);
  // Roam parameter 29 sets bits 0 and 31, and no security bits follow.
  g.roam_flag31 = 1;
  EXPECT_EQ(0x80000001u, Find(Update(), 0x6005).w(6) & 0x80000015u);
}

TEST_F(MlmeSeq, PhymodeDerivedAgainWithoutAMode) {
  const struct {
    uint16_t mhz;
    uint8_t count, ext;
    uint32_t phymode;
  } cases[] = {{5180, 3, 0, 0}, {2412, 4, 0, 2}};  // 11a; 11b (four rates, no extended ones)
  for (const auto& c : cases) {
    s->chan = {c.mhz, 0, 77, 0, 16, {0, 0}};
    s->rates.count = c.count, s->rates.ext_count = c.ext;
    const auto cmds = Update();
    const Cmd& a = Find(cmds, 0x6005);
    EXPECT_EQ(c.phymode, a.w(15)) << c.mhz << " " << (int)c.count;
    EXPECT_EQ(c.mhz, s->chan.center1);
    EXPECT_EQ(0u, s->chan.center2);
  }
}

}  // namespace

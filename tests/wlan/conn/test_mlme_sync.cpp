// The roam host synchronisation on a small device: the WMI service runs over
// a capturing HTC double, and every event the MLME sends is decoded by the
// host model's parsers of 0xb003 and 0xb004. Covers the full/split rule,
// the frame events, the key, FILS and PMK TLVs, the reason word, the refusal
// of a response that does not fit its frame event, and the session's state.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "tests/support/fw_boot.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_host_roam.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;
const Mac kOwn = {0x02, 0x00, 0x00, 0x00, 0x01, 0x01};
const Mac kAp = {0x02, 0xaa, 0, 0, 0, 1};
const Mac kOtherAp = {0x02, 0xaa, 0, 0, 0, 2};

struct Captured {
  htc_service* svc = nullptr;
  std::vector<Bytes> events;  // WMI header word first
  std::vector<uint32_t> ho;
  uint32_t saved_dbs = 0, cur_dbs = 0, hlp = 0;
  uint32_t timing = 0;
  bool cache_hit = false;
};
Captured g;

void ho(wlan_roam_vdev*, uint32_t st) { g.ho.push_back(st); }
void ho_state(wlan_roam_vdev*, uint32_t* saved, uint32_t* cur) { *saved = g.saved_dbs, *cur = g.cur_dbs; }
uint32_t hlp(const wlan_roam_vdev*) { return g.hlp; }
void timing(wlan_roam_vdev*) { ++g.timing; }
wlan_conn_roam_ops RoamOps() {
  wlan_conn_roam_ops o;
  o.ho_update_status = ho;
  o.ho_state_changed = ho_state;
  o.fils_hlp_result = hlp;
  o.ho_timing_advance = timing;
  return o;
}
const wlan_conn_roam_ops kRoam = RoamOps();
int find_by_aa(wlan_vdev*, const uint8_t*, uint8_t pmkid[16], uint8_t pmk[48], uint32_t* len) {
  if (!g.cache_hit) return -1;
  for (int i = 0; i < 16; ++i) pmkid[i] = (uint8_t)(0xc0 + i);
  for (int i = 0; i < 32; ++i) pmk[i] = (uint8_t)(0x80 + i);
  *len = 32;
  return 0;
}
wlan_conn_suppl_ops SupplOps() {
  wlan_conn_suppl_ops o;
  o.pmk_find_by_aa = find_by_aa;
  return o;
}
const wlan_conn_suppl_ops kSuppl = SupplOps();

// A management frame of `len` bytes from `a2`.
Bytes Frame(uint32_t len, const Mac& a2, uint8_t fill) {
  Bytes f(len, fill);
  for (uint32_t i = 0; i < len; ++i) f[i] = (uint8_t)(fill + i);
  if (len >= 16) std::memcpy(f.data() + 10, a2.data(), 6);
  return f;
}

class MlmeSync : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    g = {};
    g_htc_ops.register_service = [](htc_handle_t, htc_service* svc) { g.svc = svc; };
    g_htc_ops.return_buffers = [](htc_handle_t, uint32_t, wlan_buf_desc*) {};
    g_htc_ops.recv_buf_reserve = [](htc_handle_t, uint32_t) {};
    g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) -> int {
      g.events.emplace_back(b->data, b->data + b->length);
      _WMI_SendCompleteHandler(ep, b);
      return 0;
    };
    _WMI_Init(nullptr);
    ASSERT_NE(nullptr, g.svc);
    g.svc->connect(g.svc, 1, nullptr, 0, nullptr, nullptr);
    wlan_conn_roam_register(&kRoam);
    wlan_conn_suppl_register(&kSuppl);
    dev = std::make_unique<wlan_dev>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 4;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    ASSERT_EQ(0, wlan_mlme_init(dev.get()));
    ctx = dev->mlme;
    v = dev->vdevs[1];
    v->dev = dev.get();
    v->id = 1;
    v->mlme = ctx;
    v->max_tx_power_half = 11;
    std::memcpy(v->mac_addr, kOwn.data(), 6);
    v->roam_ctx = reinterpret_cast<wlan_roam_vdev*>(&roam);
    s = wlan_mlme_session_alloc(ctx, ctx->session_count, kAp.data());
    ASSERT_NE(nullptr, s);
    s->vdev = v;
    wlan_mlme_session_init(s, kOwn.data(), kAp.data(), 1);
    s->reported = 0x5a;
    s->chan = {5180, 5190, 0, 0, 0x4a, {0, 0}};
    sim::diag_clear();
  }
  void TearDown() override {
    wlan_conn_roam_register(nullptr);
    wlan_conn_suppl_register(nullptr);
    EXPECT_EQ(0, sim::fatal_count());
  }
  // The frames of a roam: candidate, request, then the response.
  void Roam(uint32_t bcn, uint32_t rsp, uint32_t req, const Mac& rsp_from = kAp) {
    b = Frame(bcn, kAp, 0x10), r = Frame(rsp, rsp_from, 0x20), q = Frame(req, kOwn, 0x30);
    _wlan_mlme_add_bcn_prb_for_host_sync_cnd(ctx, bcn, b.data(), 1);
    _wlan_mlme_add_reassoc_req_for_host_sync_cnd(ctx, req, q.data());
    wlan_mlme_store_assoc_rsp_for_host_sync(s, r.data(), rsp);
  }
  void Sync(uint32_t kind = 2, uint32_t reason = 3) {
    g.events.clear();
    _wlan_mlme_send_host_sync_event(s, kind, reason, &s->chan, &s->key_valid);
  }
  wmi_host::Event Ev(size_t i) { return wmi_host::parse_event(g.events.at(i).data(), g.events.at(i).size()); }
  std::optional<wmi_host::RoamSynch> Synch(size_t i) {
    std::string why;
    auto e = wmi_host::parse_roam_synch(Ev(i), &why);
    EXPECT_TRUE(e) << why;
    return e;
  }
  std::unique_ptr<wlan_dev> dev;
  wlan_mlme_ctx* ctx = nullptr;
  wlan_vdev* v = nullptr;
  wlan_mlme_session* s = nullptr;
  uint64_t roam[2] = {};
  Bytes b, r, q;
};

// ---- full or split --------------------------------------------------------------------------

TEST_F(MlmeSync, FullOrSplitByTotalAndResponsesThatDoNotFitAreRefused) {
  // Without started vdevs the hardware-mode block is 20 bytes: total =
  // the three frames raised to 4 + 20 + 676; split above 2035. In split
  // mode frame event 1 holds 1592 bytes: with a 512-byte beacon the
  // response may take 1028.
  const struct {
    const char* name;
    uint32_t bcn, rsp, req;
    int want;  // 0 full, 1 split, -1 refused
  } cases[] = {
      {"Small", 400, 300, 200, 0},
      {"Total2032", 400, 736, 200, 0},
      {"Total2036", 400, 737, 200, 1},
      {"ThousandByteResponse", 300, 1000, 800, 1},
      {"LongestRequest", 300, 500, 1024, 1},
      {"ResponseFillsArea1", 512, 1028, 200, 1},
      {"ResponseOneOver", 512, 1029, 200, -1},
      {"ResponsePastTheAllocation", 512, 2200, 200, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s->state = 6;
    s->host_synced = 0;
    Roam(c.bcn, c.rsp, c.req);
    sim::diag_clear();
    Sync();
    if (c.want < 0) {
      EXPECT_TRUE(g.events.empty());
      EXPECT_EQ(6u, s->state);
      EXPECT_EQ(0u, s->host_synced);
      EXPECT_TRUE(sim::diag_contains("no frames laid out"));
      continue;
    }
    EXPECT_EQ(9u, s->state);
    EXPECT_EQ(1u, s->host_synced);
    if (c.want == 0) {
      ASSERT_EQ(1u, g.events.size());
      auto e = Synch(0);
      ASSERT_TRUE(e);
      EXPECT_TRUE(e->full);
      EXPECT_EQ(b, e->bcn);
      EXPECT_EQ(r, e->rsp);
      EXPECT_EQ(q, e->req);
      EXPECT_EQ(c.bcn, e->bcn_len);
      EXPECT_EQ(c.rsp, e->rsp_len);
      EXPECT_EQ(c.req, e->req_len);
      continue;
    }
    ASSERT_EQ(3u, g.events.size());
    std::string why;
    auto f1 = wmi_host::parse_roam_synch_frame(Ev(0), &why);
    ASSERT_TRUE(f1) << why;
    auto f2 = wmi_host::parse_roam_synch_frame(Ev(1), &why);
    ASSERT_TRUE(f2) << why;
    EXPECT_EQ(1u, f1->more);
    EXPECT_EQ(0u, f2->more);
    EXPECT_EQ(1u, f1->vdev);
    EXPECT_EQ(1u, f1->frame_kind);
    EXPECT_EQ(b, f1->bcn);
    EXPECT_EQ(r, f1->rsp);
    EXPECT_TRUE(f1->req.empty());
    EXPECT_TRUE(f2->bcn.empty() && f2->rsp.empty());
    EXPECT_EQ(q, f2->req);
    auto e = Synch(2);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->full);
  }
}

TEST_F(MlmeSync, FixedWordsChannelReasonAndHandOff) {
  Roam(100, 80, 60);
  s->state = 6;
  g.hlp = 2;
  g.saved_dbs = 1, g.cur_dbs = 0;
  Sync(2, 0x13);
  ASSERT_EQ(1u, g.events.size());
  auto e = Synch(0);
  ASSERT_TRUE(e);
  EXPECT_EQ(1u, e->vdev);
  EXPECT_EQ(2u, e->kind);
  // Bits 4-5 the HLP result (2), bit 6 the DBS change of a full event.
  EXPECT_EQ(0x3u | 0x20u | 0x40u, e->reason);
  EXPECT_EQ(0x5au, e->reported);
  EXPECT_EQ(0, std::memcmp(e->bssid, kAp.data(), 6));
  EXPECT_EQ(1u, e->frame_kind);
  EXPECT_EQ(11u, e->tx_power);
  EXPECT_EQ(5180u, e->mhz);
  EXPECT_EQ(5190u, e->center1);
  EXPECT_EQ(0xau, e->phymode);  // bits 0-5
  EXPECT_EQ(std::vector<uint32_t>{3}, g.ho);
  EXPECT_EQ(1u, g.timing);
  EXPECT_EQ(0u, e->hw_vdevs);
  // A second trigger after the sync sends nothing.
  Sync();
  EXPECT_TRUE(g.events.empty());

  // A partial event never carries the DBS bit.
  s->state = 6;
  s->host_synced = 0;
  Roam(400, 1000, 300);
  Sync(1, 0x13);
  ASSERT_EQ(3u, g.events.size());
  auto p = Synch(2);
  ASSERT_TRUE(p);
  EXPECT_EQ(0x23u, p->reason);
  EXPECT_EQ(1u, p->kind);
}

TEST_F(MlmeSync, OnlyALiveSessionSyncs) {
  Roam(100, 80, 60);
  const struct {
    uint32_t state;
    uint8_t flags;
    uint32_t caps;
    bool want;
  } cases[] = {
      {3, 0, 0, false},
      {3, WLAN_MLME_SF_KEYS_BY_FW, 0, true},
      {3, 0, WLAN_MLME_CAP_SAE, true},
      {3, 0, WLAN_MLME_CAP_SYNC_AT_ASSOC, true},
      {2, 0, WLAN_MLME_CAP_SAE, false},
      {6, 0, 0, true},
      {9, 0, 0, true},  // a sync that was not sent goes again
      {10, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    s->state = c.state;
    s->host_synced = 0;
    s->session_flags = c.flags;
    wlan_mlme_session_set_caps(s, c.caps);
    Sync();
    EXPECT_EQ(c.want ? 1u : 0u, g.events.size());
    EXPECT_EQ(c.want ? 1u : 0u, s->host_synced);
    EXPECT_EQ(c.want ? 9u : c.state, s->state);
    if (c.want) {
      EXPECT_EQ(0, s->session_flags & WLAN_MLME_SF_KEYS_BY_FW) << "flag bit 0 cleared";
    }
  }
}

// The host's wake-up: the first session of states 1-6 hears hand-off
// status 7 (abort); the live session syncs, kind 2 in state 6 and kind 1
// otherwise, and goes to state 9.
TEST_F(MlmeSync, HostWakeUpAbortsTheHandOffAndSyncsTheLiveSession) {
  Roam(100, 80, 60);
  const struct {
    uint32_t state, caps;
    std::vector<uint32_t> ho;
    uint32_t kind;  // 0: no sync
    uint32_t after;
  } cases[] = {
      {6, 0, {7, 3}, 2, 9},  // the sync's own hand-off status 3 follows
      {3, WLAN_MLME_CAP_SAE, {7, 3}, 1, 9},
      {3, 0, {7}, 0, 3},  // associated, waiting for its keys: not live
      {1, 0, {7}, 0, 1},
      {9, 0, {}, 0, 9},
      {10, 0, {}, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    s->state = c.state;
    s->host_synced = 0;
    s->session_flags = 0;
    wlan_mlme_session_set_caps(s, c.caps);
    g.events.clear();
    g.ho.clear();
    EXPECT_EQ(0u, wlan_mlme_wow_host_sync(dev.get()));
    EXPECT_EQ(c.ho, g.ho);
    if (c.kind) {
      ASSERT_EQ(1u, g.events.size());
      auto e = Synch(0);
      ASSERT_TRUE(e);
      EXPECT_EQ(c.kind, e->kind);
    } else {
      EXPECT_TRUE(g.events.empty());
    }
    EXPECT_EQ(c.after, s->state);
  }
  EXPECT_EQ(4u, wlan_mlme_wow_host_sync(nullptr));
}

TEST_F(MlmeSync, ResponseFromAnotherAccessPointIsRefusedInStateNine) {
  for (uint32_t rsp : {80u, 1000u}) {  // full and split
    SCOPED_TRACE(rsp);
    s->state = 6;
    s->host_synced = 0;
    Roam(400, rsp, 300, kOtherAp);
    Sync();
    EXPECT_TRUE(g.events.empty());
    EXPECT_EQ(9u, s->state);
    EXPECT_EQ(0u, s->host_synced);
    EXPECT_TRUE(sim::diag_contains("different addresses"));
  }
}

TEST_F(MlmeSync, OversizedCandidateOrRequestIsNotKept) {
  s->state = 6;
  Roam(513, 80, 60);
  Sync();
  EXPECT_TRUE(g.events.empty());
  EXPECT_EQ(0u, s->host_synced);
  Roam(512, 80, 1025);
  Sync();
  EXPECT_TRUE(g.events.empty());
  Roam(512, 80, 1024);  // total 2312: split
  Sync();
  EXPECT_EQ(3u, g.events.size());
}

// ---- keys --------------------------------------------------------------------------------

TEST_F(MlmeSync, KeyTlvsByKeyLengthsAndFils) {
  const struct {
    const char* name;
    uint8_t valid, kck, kek;
    bool fils;
    bool want_short, want_long, want_fils;
  } cases[] = {
      {"Psk16And16", 1, 16, 16, false, true, false, false},
      {"Sae24And32", 1, 24, 32, false, false, true, false},
      {"Kek17", 1, 16, 17, false, false, true, false},
      {"Fils", 1, 24, 64, true, false, false, true},
      {"NoValidBlock", 0, 16, 16, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s->state = 6;
    s->host_synced = 0;
    s->key_valid = c.valid, s->kck_len = c.kck, s->kek_len = c.kek, s->pmk_len = 48;
    for (int i = 0; i < 24; ++i) s->kck[i] = (uint8_t)(0x40 + i);
    for (int i = 0; i < 64; ++i) s->kek[i] = (uint8_t)(0x60 + i);
    for (int i = 0; i < 64; ++i) s->pmk[i] = (uint8_t)(0xa0 + i);
    for (int i = 0; i < 8; ++i) s->replay[i] = (uint8_t)(1 + i);
    for (int i = 0; i < 16; ++i) s->pmkid[i] = (uint8_t)(0xe0 + i);
    s->next_erp_seq = 77;
    ctx->cfg.flags = c.fils ? WLAN_MLME_CFG_FILS : 0;
    Roam(100, 80, 60);
    Sync();
    ASSERT_EQ(1u, g.events.size());
    auto e = Synch(0);
    ASSERT_TRUE(e);
    EXPECT_EQ(c.want_short, e->short_keys);
    EXPECT_EQ(c.want_long, e->long_keys);
    EXPECT_EQ(c.want_fils, e->fils);
    const Bytes kck(s->kck, s->kck + c.kck), kek(s->kek, s->kek + c.kek), rc(s->replay, s->replay + 8);
    if (e->short_keys) {
      EXPECT_EQ(kck, e->kck16);
      EXPECT_EQ(kek, e->kek16);
      EXPECT_EQ(rc, e->replay);
    }
    if (e->long_keys) {
      Bytes want = kck;
      want.insert(want.end(), kek.begin(), kek.end());
      want.insert(want.end(), rc.begin(), rc.end());
      want.resize(112, 0);
      EXPECT_EQ(want, e->long_key_bytes);
    }
    if (e->fils) {
      EXPECT_EQ(77u, e->fils_erp_seq);
      EXPECT_EQ(kek, e->fils_kek);
      EXPECT_EQ(Bytes(s->pmk, s->pmk + 48), e->fils_pmk);
      EXPECT_EQ(Bytes(s->pmkid, s->pmkid + 16), e->fils_pmkid);
    }
  }
}

TEST_F(MlmeSync, PmkFromFtOrTheCache) {
  const struct {
    const char* name;
    uint32_t caps, akm;
    bool fils, hit;
    int want;  // 0 none, 1 FT keys, 2 cache
  } cases[] = {
      {"FtInUse", WLAN_MLME_CAP_FT, 0, false, false, 1},
      {"CachedAkm", 0, 0x80, false, true, 2},
      {"CachedAkmMiss", 0, 0x80, false, false, 0},
      {"OtherAkm", 0, 0x2, false, true, 0},
      {"FilsNoCache", 0, 0x80, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s->state = 6;
    s->host_synced = 0;
    wlan_mlme_session_set_caps(s, c.caps);
    s->rsn_cur.akm = c.akm;
    for (int i = 0; i < 16; ++i) s->rsn_cur.pmkid[0][i] = (uint8_t)(0x70 + i);
    ctx->cfg.ft_keys_len = 64;
    for (int i = 0; i < 64; ++i) ctx->cfg.ft_keys[i] = (uint8_t)i;
    ctx->cfg.flags = c.fils ? WLAN_MLME_CFG_FILS : 0;
    g.cache_hit = c.hit;
    Roam(100, 80, 60);
    Sync();
    ASSERT_EQ(1u, g.events.size());
    auto e = Synch(0);
    ASSERT_TRUE(e);
    EXPECT_EQ(c.want != 0, e->pmk);
    if (c.want == 1) {
      EXPECT_EQ(Bytes(ctx->cfg.ft_keys, ctx->cfg.ft_keys + 64), e->pmk_bytes);
      EXPECT_EQ(Bytes(s->rsn_cur.pmkid[0], s->rsn_cur.pmkid[0] + 16), e->pmkid);
    }
    if (c.want == 2) {
      EXPECT_EQ(32u, e->pmk_bytes.size());
      EXPECT_EQ(0x80, e->pmk_bytes[0]);
      EXPECT_EQ(0xc0, e->pmkid[0]);
    }
  }
}

TEST_F(MlmeSync, HostTakeOverStopsTheTimer) {
  Roam(100, 80, 60);
  s->state = 6;
  Sync();
  ASSERT_EQ(1u, s->host_synced);
  EXPECT_NE(CMNOS_TIMER_NOT_ARMED, s->sync_timer.next) << "the hand-over timer runs";
  wlan_mlme_session_host_handover(v, kAp.data());
  EXPECT_EQ(10u, s->state);
  EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, s->sync_timer.next);
}

}  // namespace

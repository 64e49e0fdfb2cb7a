// The MLME's context and session table on a small device: allocation,
// lookup, states and the live session, the reset of the configuration,
// the frame-class listening of client 15 and the received management
// frames; the host's connection configuration with its flag word, the
// capability word of a session and its queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_diagpkt.h"
#include "tests/support/fw_boot.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/interim.h"
#include "wlan/conn/wlan_mlme_exch.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

#if __has_include(<openssl/sha.h>) && defined(WLAN_TEST_OPENSSL)
#include <openssl/sha.h>
#define HAVE_OPENSSL_ORACLE 1
#endif

namespace {

using Mac = std::array<uint8_t, 6>;
const Mac kOwn[2] = {{0x02, 0x00, 0x00, 0x00, 0x01, 0x01}, {0x02, 0x00, 0x00, 0x00, 0x01, 0x02}};
const Mac kAp[5] = {{0x02, 0xaa, 0, 0, 0, 1}, {0x02, 0xaa, 0, 0, 0, 2}, {0x02, 0xaa, 0, 0, 0, 3},
                    {0x02, 0xaa, 0, 0, 0, 4}, {0x02, 0xaa, 0, 0, 0, 5}};

// What the offload manager, roaming and the supplicant were asked.
struct Reg {
  bool add;
  uint32_t client, mask;
  bool operator==(const Reg&) const = default;
};
struct Seen {
  std::vector<Reg> regs;
  uint32_t authmode = 0;
  std::optional<std::array<uint8_t, 2>> realm_hash;
  std::vector<std::vector<uint8_t>> pmk_recs;
  std::vector<uint32_t> ho;                     // hand-off statuses
  std::vector<std::pair<uint32_t, uint32_t>> handed;  // subtype, reason of frames handed to roaming
  int roam_takes = 0;
};
Seen g;

int rec_register(uint32_t client, wlan_resmgr_nondata_fn, void*, uint32_t mask) {
  g.regs.push_back({true, client, mask});
  return 0;
}
void rec_deregister(uint32_t client) { g.regs.push_back({false, client, 0}); }
uint32_t rec_get_param(const wlan_roam_vdev*, uint32_t id) { return id == 12 ? g.authmode : 0; }
void rec_realm_hash(wlan_roam_vdev*, const uint8_t h[2]) { g.realm_hash = std::array<uint8_t, 2>{h[0], h[1]}; }
int rec_pmk_add(wlan_vdev*, const uint8_t* r) {
  g.pmk_recs.emplace_back(r, r + 148);
  return 0;
}
void rec_ho(wlan_roam_vdev*, uint32_t status) { g.ho.push_back(status); }
int rec_handed(wlan_vdev*, uint32_t, uint32_t subtype, uint32_t reason, const uint8_t*, uint32_t) {
  g.handed.push_back({subtype, reason});
  return g.roam_takes;
}
const wlan_resmgr_offld_ops kOffld = {rec_register, rec_deregister};
const wlan_conn_roam_ops kRoam = {rec_get_param, rec_realm_hash, rec_ho, rec_handed};
const wlan_conn_suppl_ops kSuppl = {rec_pmk_add};

void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = (uint8_t)(v >> (8 * i));
}

// The host's configuration blocks, laid out as roaming hands them over.
struct CfgBlocks {
  std::vector<uint8_t> conn = std::vector<uint8_t>(84, 0);
  std::vector<uint8_t> pmk, ft, cckm, fils;  // empty: absent
  CfgBlocks() {
    put32(conn, 16, 0x11223344);             // connection word
    put32(conn, 20, 0x00800431);             // cap 0x0431, PMF configuration 0x0080
  }
  CfgBlocks& attempts(uint32_t v) { return put32(conn, 76, v), *this; }
  CfgBlocks& delay(uint32_t v) { return put32(conn, 80, v), *this; }
  // flags, 32 PMK bytes, length, extension present, 16 extension bytes.
  CfgBlocks& with_pmk(uint32_t flags, bool ext = false) {
    std::vector<uint8_t> p(60, 0);
    put32(p, 0, flags);
    for (int i = 0; i < 32; ++i) p[4 + i] = (uint8_t)(0x40 + i);
    put32(p, 36, 32);
    put32(p, 40, ext ? 1 : 0);
    for (int i = 0; i < 16; ++i) p[44 + i] = (uint8_t)(0x90 + i);
    pmk = p;
    return *this;
  }
  // Mobility domain, element (its length), two key halves, adaptive and option flags.
  CfgBlocks& with_ft(uint32_t ie_len, uint32_t adaptive, uint32_t option = 0, uint32_t key2_len = 0) {
    std::vector<uint8_t> f(136, 0);
    f[0] = 0x34, f[1] = 0x12;
    for (uint32_t i = 0; i < 48; ++i) f[4 + i] = (uint8_t)(0xa0 + i);
    put32(f, 52, ie_len);
    for (int i = 0; i < 32; ++i) f[56 + i] = (uint8_t)(0x10 + i);
    put32(f, 88, 32);
    put32(f, 92, key2_len);
    for (int i = 0; i < 32; ++i) f[96 + i] = (uint8_t)(0x60 + i);
    put32(f, 128, adaptive);
    put32(f, 132, option);
    ft = f;
    return *this;
  }
  CfgBlocks& with_cckm() {
    std::vector<uint8_t> c(52, 0);
    for (int i = 0; i < 16; ++i) c[4 + i] = (uint8_t)(0xc0 + i);
    for (int i = 0; i < 32; ++i) c[20 + i] = (uint8_t)(0xd0 + i);
    cckm = c;
    return *this;
  }
  // 8 header bytes, then the re-authentication block: name, its length,
  // next ERP sequence, rRK and rIK with lengths, realm and its length.
  CfgBlocks& with_fils(const char* realm, uint32_t realm_len_override = 0) {
    std::vector<uint8_t> b(8 + 420, 0);
    uint8_t* f = b.data() + 8;
    std::memcpy(f, "user", 4);
    f[16] = 4;
    f[20] = 7;
    f[88] = 64;
    f[156] = 32;
    const size_t n = std::strlen(realm);
    std::memcpy(f + 160, realm, n);
    const uint32_t len = realm_len_override ? realm_len_override : (uint32_t)n;
    for (int i = 0; i < 4; ++i) f[416 + i] = (uint8_t)(len >> (8 * i));
    fils = b;
    return *this;
  }
  wlan_mlme_cfg_rec rec() const {
    auto at = [](const std::vector<uint8_t>& b) { return b.empty() ? nullptr : b.data(); };
    return {conn.data(), at(pmk), at(ft), at(cckm), at(fils)};
  }
};

class Mlme : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    test_boot::arenas_setup();
    g = {};
    wlan_resmgr_offld_register(&kOffld);
    wlan_conn_roam_register(&kRoam);
    wlan_conn_suppl_register(&kSuppl);
    dev = std::make_unique<wlan_dev>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 4;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    ASSERT_EQ(0, wlan_mlme_init(dev.get()));
    ctx = dev->mlme;
    ASSERT_NE(ctx, nullptr);
    for (int i = 0; i < 2; ++i) {
      wlan_vdev* v = dev->vdevs[i];
      v->dev = dev.get();
      v->id = (uint8_t)i;
      v->mlme = dev->mlme;
      v->state_flags = WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED;
      std::memcpy(v->mac_addr, kOwn[i].data(), 6);
      v->roam_ctx = reinterpret_cast<wlan_roam_vdev*>(&roam[i]);  // opaque to connection management
      vdev[i] = v;
    }
  }
  void TearDown() override {
    wlan_resmgr_offld_register(nullptr);
    wlan_conn_roam_register(nullptr);
    wlan_conn_suppl_register(nullptr);
    EXPECT_EQ(0, sim::fatal_count());
  }
  // A session of the host's association, or a roam candidate's.
  wlan_mlme_session* Open(int v, const Mac& peer, bool roam_session = false) {
    wlan_mlme_session* s = wlan_mlme_session_alloc(ctx, ctx->session_count, peer.data());
    if (!s) return nullptr;
    s->vdev = vdev[v];
    return wlan_mlme_session_init(s, kOwn[v].data(), peer.data(), roam_session ? 1 : 0);
  }
  int Apply(const CfgBlocks& b, uint32_t authmode, int v = 0) {
    g.authmode = authmode;
    const wlan_mlme_cfg_rec r = b.rec();
    return _wlan_mlme_init_cfg(vdev[v], &r);
  }
  std::unique_ptr<wlan_dev> dev;
  wlan_mlme_ctx* ctx = nullptr;
  wlan_vdev* vdev[2] = {};
  uint64_t roam[2][2] = {};
};

// ---- the session table ------------------------------------------------------------------

TEST_F(Mlme, FourSessionsAtMostAndOnePerPeerAcrossVdevs) {
  for (int i = 0; i < 4; ++i) ASSERT_NE(nullptr, Open(i % 2, kAp[i])) << i;
  // A fifth fails even for a peer no slot holds.
  EXPECT_EQ(nullptr, wlan_mlme_session_alloc(ctx, ctx->session_count, kAp[4].data()));
  wlan_mlme_session* third = wlan_mlme_session_find(vdev[0], kAp[2].data(), ctx, 4);
  ASSERT_NE(nullptr, third);
  EXPECT_EQ(2u, third->index);
  EXPECT_EQ(third, wlan_mlme_session_by_index(ctx, 2));
  EXPECT_EQ(2u, wlan_mlme_session_slot_of_mac(kAp[2].data(), ctx, 4));
  EXPECT_EQ(4u, wlan_mlme_session_slot_of_mac(kAp[4].data(), ctx, 4));
  // Found only on its own vdev, and not with a count short of its slot.
  EXPECT_EQ(nullptr, wlan_mlme_session_find(vdev[1], kAp[2].data(), ctx, 4));
  EXPECT_EQ(nullptr, wlan_mlme_session_find(vdev[0], kAp[2].data(), ctx, 2));
  EXPECT_EQ(nullptr, wlan_mlme_session_find(vdev[0], kAp[2].data(), ctx, 0));
  wlan_mlme_session_free(third);
  EXPECT_EQ(4u, third->index);
  EXPECT_EQ(ctx, third->ctx);
  EXPECT_EQ(ctx, third->ctx2);
  EXPECT_EQ(nullptr, wlan_mlme_session_by_index(ctx, 2));
  // The same peer address on the other vdev is refused while its slot is in use.
  EXPECT_EQ(nullptr, wlan_mlme_session_alloc(ctx, ctx->session_count, kAp[1].data()));
  wlan_mlme_session* again = Open(1, kAp[4]);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(2u, again->index) << "the freed slot is the first free one";
}

TEST_F(Mlme, InitialisationOfHostAndRoamSessions) {
  ASSERT_EQ(0, Apply(CfgBlocks().attempts(3), 0));
  wlan_mlme_session* h = Open(0, kAp[0]);
  wlan_mlme_session* r = Open(1, kAp[1], true);
  ASSERT_TRUE(h && r);
  struct {
    wlan_mlme_session* s;
    uint32_t state, phase;
    uint8_t internal_setup;
    uint32_t host_synced;
  } rows[] = {{h, 10, 5, 1, 1}, {r, 1, 1, 0, 0}};
  for (const auto& row : rows) {
    EXPECT_EQ(1u, row.s->in_use);
    EXPECT_EQ(row.state, row.s->state);
    EXPECT_EQ(row.phase, row.s->phase);
    EXPECT_EQ(row.internal_setup, row.s->internal_setup);
    EXPECT_EQ(0u, row.s->internal_peer);
    EXPECT_EQ(row.host_synced, row.s->host_synced);
    EXPECT_EQ(0, std::memcmp(row.s->bssid, row.s->peer_addr, 6));
    EXPECT_EQ(8u, row.s->smps);
    EXPECT_EQ(3u, row.s->retries_left);
    EXPECT_EQ(0x11223344u, row.s->conn_cfg);
    EXPECT_EQ(0x0431u, row.s->cap_info) << "ESS set, IBSS clear";
    EXPECT_EQ(0x0080u, row.s->pmf_cfg);
  }
  EXPECT_EQ(0, std::memcmp(r->own_addr, kOwn[1].data(), 6));
}

TEST_F(Mlme, StatusesAndTheLiveSession) {
  wlan_mlme_session* s = Open(0, kAp[0], true);
  ASSERT_NE(nullptr, s);
  struct {
    uint32_t status, state, phase;
    uint8_t flags;
  } steps[] = {
      {2, 2, 2, 0},  // authenticated: reassociating
      {3, 3, 2, 0},
      {4, 3, 2, 1},  // keys by the firmware handshake: no state of its own
      {6, 6, 5, 1},  // keys installed: connected
  };
  for (const auto& st : steps) {
    wlan_mlme_session_set_state(s, st.status);
    EXPECT_EQ(st.state, s->state) << st.status;
    EXPECT_EQ(st.phase, s->phase) << st.status;
    EXPECT_EQ(st.flags, s->session_flags & 1) << st.status;
  }
  // Which sessions count as live.
  struct {
    const char* name;
    uint32_t state;
    uint8_t flags;
    uint32_t caps;
    uint32_t seq_kind;
    bool live;
  } cases[] = {
      {"KeysInstalled", 6, 0, 0, 0, true},
      {"AssociatedOnly", 3, 0, 0, 0, false},
      {"AssociatedKeysByFirmware", 3, 1, 0, 0, true},
      {"AssociatedOwe", 3, 0, 1u << 8, 0, true},
      {"AssociatedSae", 3, 0, 1u << 9, 0, true},
      {"AssociatedSyncAtAssoc", 3, 0, 1u << 15, 0, true},
      {"AssociatedSuiteB", 3, 0, 1u << 10, 0, false},
      {"KeysInstalledBeingDeleted", 6, 0, 0, WLAN_MLME_SEQ_KIND_DELETE, false},
      {"Authenticated", 2, 1, 0, 0, false},
  };
  for (const auto& c : cases) {
    s->state = c.state;
    s->session_flags = c.flags;
    wlan_mlme_session_set_caps(s, c.caps);
    s->seq_kind = c.seq_kind;
    EXPECT_EQ(c.live ? s : nullptr, wlan_mlme_find_live_session(ctx, 4)) << c.name;
    EXPECT_EQ(c.live ? s : nullptr, wlan_mlme_get_connected_session(vdev[0])) << c.name;
    EXPECT_EQ(nullptr, wlan_mlme_get_connected_session(vdev[1])) << c.name << ": another vdev's";
  }
  // A free while the delete sequence runs leaves the slot to the sequence.
  s->seq_kind = WLAN_MLME_SEQ_KIND_DELETE;
  wlan_mlme_session_free(s);
  EXPECT_EQ(1u, s->in_use);
  s->seq_kind = 0;
  wlan_mlme_session_free(s);
  EXPECT_EQ(0u, s->in_use);
}

TEST_F(Mlme, AResetWaitsForTheLastSessionAndClearsTheWholeConfiguration) {
  ASSERT_EQ(0, Apply(CfgBlocks().attempts(7).delay(20).with_pmk(0), 0x20));
  ASSERT_EQ(7u, ctx->cfg.max_retries);
  wlan_mlme_session* a = Open(0, kAp[0]);
  wlan_mlme_session* b = Open(1, kAp[1]);
  ASSERT_TRUE(a && b);
  wlan_mlme_vdev_ctx_reset(vdev[0]);
  EXPECT_EQ(1u, ctx->cfg.reset_pending);
  EXPECT_EQ(7u, ctx->cfg.max_retries) << "kept while sessions exist";
  wlan_mlme_session_free(a);
  EXPECT_EQ(7u, ctx->cfg.max_retries) << "one session left";
  wlan_mlme_session_free(b);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&ctx->cfg);
  size_t nonzero = 0;
  for (size_t i = 0; i < 908; ++i) nonzero += bytes[i] != 0;
  EXPECT_EQ(0u, nonzero) << "the 908 configuration bytes";
  EXPECT_EQ(0u, ctx->cfg.rsp_timeout_ms) << "defaults come back only with a configuration";
  EXPECT_EQ(ctx->session_count, 4u) << "the persistent part stays";
  EXPECT_NE(nullptr, ctx->sync_buf[2]);
  ASSERT_EQ(0, Apply(CfgBlocks(), 0));
  EXPECT_EQ(200u, ctx->cfg.rsp_timeout_ms);
  EXPECT_EQ(5u, ctx->cfg.txfail_retry_ms);
  EXPECT_EQ(5u, ctx->cfg.max_retries);
  // No session: the reset clears at once.
  wlan_mlme_vdev_ctx_reset(vdev[1]);
  EXPECT_EQ(0u, ctx->cfg.rsp_timeout_ms);
  EXPECT_EQ(0u, ctx->cfg.reset_pending);
}

// While the configuration is cleared (a reset after a vdev stopped, before
// the host configures a connection again) an exchange still waits 200 ms
// for an answer, 5 ms after a failed transmission, and tries 5 times: a
// roam's handoff after the reset would otherwise end the moment its
// authentication is sent. The host's values count once it configures,
// its "no retries" (attempts 65535) included.
TEST_F(Mlme, ExchangesKeepTheDefaultsWhileTheConfigurationIsCleared) {
  wlan_mlme_vdev_ctx_reset(vdev[1]);
  ASSERT_EQ(0u, ctx->cfg.rsp_timeout_ms);
  wlan_mlme_session* s = Open(0, kAp[0]);
  ASSERT_TRUE(s);
  EXPECT_EQ(200u, wlan_mlme_rsp_timeout_ms(s));
  EXPECT_EQ(5u, wlan_mlme_txfail_retry_ms(s));
  EXPECT_EQ(5u, wlan_mlme_max_retries(s));
  ASSERT_EQ(0, Apply(CfgBlocks().attempts(65535).delay(20), 0));
  EXPECT_EQ(0u, wlan_mlme_max_retries(s));
  EXPECT_EQ(20u, wlan_mlme_txfail_retry_ms(s));
  EXPECT_EQ(200u, wlan_mlme_rsp_timeout_ms(s));
}

TEST_F(Mlme, SyncBuffersSitInTheEventArea) {
  // 3380 + 12 x 4 vdevs; the frame areas 12 x 4 + 703 rounded down to 4, then 1592 on.
  EXPECT_EQ(ctx->sync_buf[2] + 748, ctx->sync_buf[3]);
  EXPECT_EQ(ctx->sync_buf[3] + 1592, ctx->sync_buf[4]);
}

// ---- listening ----------------------------------------------------------------------------

TEST_F(Mlme, ClientFifteenIsRegisteredWithTheUnionOfTheMasks) {
  wlan_mlme_session* roam_s = Open(0, kAp[0], true);
  wlan_mlme_session* host_s = Open(1, kAp[1]);
  ASSERT_TRUE(roam_s && host_s);
  wlan_mlme_session_listen(host_s, 0x2800);
  wlan_mlme_session_listen(roam_s, 0x3850);
  EXPECT_EQ((std::vector<Reg>{{true, 15, 0x2800}, {false, 15, 0}, {true, 15, 0x3850}}), g.regs);
  g.regs.clear();
  // The roam session's mask down to the host one's: registered again with 0x2800.
  wlan_mlme_session_listen(roam_s, 0x2800);
  EXPECT_EQ((std::vector<Reg>{{false, 15, 0}, {true, 15, 0x2800}}), g.regs);
  EXPECT_EQ(0x2800u, ctx->listen_mask);
  g.regs.clear();
  // The same union again changes nothing; the last one stopping deregisters.
  wlan_mlme_session_listen(host_s, 0);
  EXPECT_TRUE(g.regs.empty());
  wlan_mlme_session_free(roam_s);
  EXPECT_EQ((std::vector<Reg>{{false, 15, 0}}), g.regs);
  EXPECT_EQ(0u, ctx->listen_mask);
}

TEST_F(Mlme, HostAssociationSessionsThroughThePeerCommands) {
  EXPECT_EQ(18u, wlan_mlme_peer_assoc_session(vdev[0], kAp[0].data(), 0)) << "not a station's association";
  EXPECT_EQ(0u, wlan_mlme_peer_assoc_session(vdev[0], kAp[0].data(), 1));
  EXPECT_EQ((std::vector<Reg>{{true, 15, 0x2800}}), g.regs);
  EXPECT_EQ(5u, wlan_mlme_peer_assoc_session(vdev[1], kAp[0].data(), 1)) << "the peer already has a session";
  wlan_mlme_session* s = wlan_mlme_session_find(vdev[0], kAp[0].data(), ctx, 4);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(10u, s->state);
  wlan_mlme_session_stop_listen(vdev[0], kAp[0].data());
  EXPECT_EQ(0u, ctx->listen_mask);
  wlan_mlme_session_host_handover(vdev[0], kAp[0].data());
  EXPECT_EQ(0x2800u, ctx->listen_mask);
  EXPECT_EQ(8u, wlan_mlme_peer_delete_session(vdev[1], kAp[0].data()));
  EXPECT_EQ(0u, wlan_mlme_peer_delete_session(vdev[0], kAp[0].data()));
  EXPECT_EQ(8u, wlan_mlme_peer_delete_session(vdev[0], kAp[0].data()));
  EXPECT_EQ(0u, ctx->listen_mask);
}

// ---- received management frames ------------------------------------------------------

std::vector<uint8_t> mgmt_frame(uint8_t fc0, const Mac& to, const Mac& from, size_t body = 2) {
  std::vector<uint8_t> f(24 + body, 0);
  f[0] = fc0;
  std::memcpy(&f[4], to.data(), 6);
  std::memcpy(&f[10], from.data(), 6);
  std::memcpy(&f[16], from.data(), 6);
  if (body >= 2) f[24] = 7;  // reason 7
  return f;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> cut(std::vector<uint8_t> f, size_t n) {
  f.resize(n);
  return f;
}

uint32_t g_called = 0;
uint32_t g_rx_result = 0;
uint32_t rx_auth(wlan_mlme_ctx*, wlan_mlme_session*, const uint8_t*, uint32_t, uint32_t, uint32_t) {
  g_called = 1;
  return g_rx_result;
}
uint32_t rx_assoc(wlan_mlme_ctx*, wlan_mlme_session*, const uint8_t*, uint32_t, uint32_t, uint32_t) {
  g_called = 2;
  return g_rx_result;
}
uint32_t rx_disassoc(wlan_mlme_ctx*, wlan_mlme_session*, const uint8_t*, uint32_t, uint32_t, uint32_t) {
  g_called = 3;
  return g_rx_result;
}
uint32_t rx_deauth(wlan_mlme_ctx*, wlan_mlme_session*, const uint8_t*, uint32_t, uint32_t, uint32_t) {
  g_called = 4;
  return g_rx_result;
}

TEST_F(Mlme, ReceivedFramesReachTheHandlerOfTheirSubtype) {
  ctx->rx_auth = rx_auth;
  ctx->rx_assoc_rsp = rx_assoc;
  ctx->rx_disassoc = rx_disassoc;
  ctx->rx_deauth = rx_deauth;
  const auto deauth = mgmt_frame(0xc0, kOwn[0], kAp[0]);
  EXPECT_EQ(0, wlan_mlme_mgmt_rx_handler(ctx, deauth.data(), (uint32_t)deauth.size(), 5180, 40)) << "not listening";
  wlan_mlme_session* s = Open(0, kAp[0], true);
  ASSERT_NE(nullptr, s);
  wlan_mlme_session_listen(s, 0x3850);
  struct {
    const char* name;
    std::vector<uint8_t> frame;
    uint32_t handler_rc;
    uint32_t called;
    int result;
  } cases[] = {
      {"Authentication", mgmt_frame(0xb0, kOwn[0], kAp[0], 6), 0, 1, 1},
      {"AssociationResponse", mgmt_frame(0x10, kOwn[0], kAp[0], 6), 0, 2, 1},
      {"ReassociationResponse", mgmt_frame(0x30, kOwn[0], kAp[0], 6), 0, 2, 1},
      {"Disassociation", mgmt_frame(0xa0, kOwn[0], kAp[0]), 0, 3, 1},
      {"Deauthentication", mgmt_frame(0xc0, kOwn[0], kAp[0]), 0, 4, 1},
      {"DeauthenticationLeftToTheHost", mgmt_frame(0xc0, kOwn[0], kAp[0]), 4, 4, 0},
      {"ProbeResponse", mgmt_frame(0x50, kOwn[0], kAp[0], 12), 0, 0, 0},
      {"DataFrame", mgmt_frame(0x08, kOwn[0], kAp[0]), 0, 0, 0},
      {"DeauthenticationFromAnAddressWithoutSession", mgmt_frame(0xc0, kOwn[0], kAp[3]), 0, 0, 0},
      {"DeauthenticationToAnotherVdev", mgmt_frame(0xc0, kOwn[1], kAp[0]), 0, 0, 0},
      {"HeaderCutShort", cut(mgmt_frame(0xc0, kOwn[0], kAp[0]), 20), 0, 0, 0},
  };
  for (const auto& c : cases) {
    g_called = 0;
    g_rx_result = c.handler_rc;
    EXPECT_EQ(c.result, wlan_mlme_mgmt_rx_handler(ctx, c.frame.data(), (uint32_t)c.frame.size(), 5180, 40))
        << c.name;
    EXPECT_EQ(c.called, g_called) << c.name;
  }
}

// A session's received frame is reported as diag event 3157 (28 bytes) and,
// for an (re)association frame with an SSID element, 3159 (35 bytes).
TEST_F(Mlme, ReceivedFramesAreReportedAsDiagEvents) {
  ctx->rx_assoc_rsp = rx_assoc;
  ctx->rx_deauth = rx_deauth;
  wlan_mlme_session* s = Open(0, kAp[0], true);
  ASSERT_NE(nullptr, s);
  wlan_mlme_session_listen(s, 0x3850);
  s->chan_num = 36;
  // A reassociation response: capability, status 17, AID, then an SSID.
  std::vector<uint8_t> rsp = mgmt_frame(0x30, kOwn[0], kAp[0], 0);
  rsp[22] = 0x50, rsp[23] = 0x01;  // sequence control
  rsp.insert(rsp.end(), {0x01, 0x00, 17, 0, 0x01, 0xc0, 0, 4, 't', 'e', 's', 't'});
  auto events = [] {
    std::vector<sim::DiagEvent> out;
    for (auto& e : sim::diag_events())
      if (e.id == 3157 || e.id == 3159) out.push_back(e);
    return out;
  };
  const size_t before = events().size();
  g_rx_result = 0;
  (void)wlan_mlme_mgmt_rx_handler(ctx, rsp.data(), (uint32_t)rsp.size(), 5180, 40);
  auto ev = events();
  ASSERT_EQ(before + 2, ev.size());
  const auto& f = ev[before];
  EXPECT_EQ(3157u, f.id);
  ASSERT_EQ(28u, f.payload.size());
  const uint8_t vid = vdev[0]->id;
  std::vector<uint8_t> want = {(uint8_t)(vid + 1), vid, 36, 0x30, 0x00,
                               (uint8_t)((vdev[0]->type & 0xf) | (vdev[0]->subtype & 0xf) << 4), s->index, 0x50, 0x01,
                               17, 0};
  want.insert(want.end(), kAp[0].begin(), kAp[0].end());
  want.insert(want.end(), kAp[0].begin(), kAp[0].end());
  want.resize(28, 0);
  EXPECT_EQ(want, f.payload);
  const auto& ssid = ev[before + 1];
  EXPECT_EQ(3159u, ssid.id);
  ASSERT_EQ(35u, ssid.payload.size());
  std::vector<uint8_t> want_ssid(35, 0);
  std::memcpy(want_ssid.data(), "test", 4);
  want_ssid[32] = 4;
  want_ssid[33] = 0x3;  // the subtype byte
  want_ssid[34] = 2;
  EXPECT_EQ(want_ssid, ssid.payload);
  // A deauthentication: its reason byte, no SSID event.
  const auto deauth = mgmt_frame(0xc0, kOwn[0], kAp[0]);
  (void)wlan_mlme_mgmt_rx_handler(ctx, deauth.data(), (uint32_t)deauth.size(), 5180, 40);
  ev = events();
  ASSERT_EQ(before + 3, ev.size());
  EXPECT_EQ(3157u, ev.back().id);
  ASSERT_EQ(28u, ev.back().payload.size());
  EXPECT_EQ(0u, ev.back().payload[9]);
  EXPECT_EQ(7u, ev.back().payload[10]) << "reason 7";
}

// Received deauthentications and disassociations by the phase of the exchange.
TEST_F(Mlme, DeauthenticationAndDisassociationByPhase) {
  ASSERT_EQ(0, Apply(CfgBlocks().attempts(3), 0));
  using Handed = std::vector<std::pair<uint32_t, uint32_t>>;
  struct {
    const char* name;
    uint32_t phase, host_synced;
    uint8_t fc0;
    int roam_takes;
    uint32_t result, state;
    std::vector<uint32_t> ho;
    Handed handed;
  } cases[] = {
      {"DeauthWhileAuthenticating", 1, 0, 0xc0, 0, 2, 1, {}, {}},
      {"DisassocWhileReassociating", 2, 0, 0xa0, 0, 0, 7, {5}, {}},
      {"DeauthInPhase3", 3, 0, 0xc0, 0, 0, 7, {5}, {}},
      {"DeauthAfterReassociation", 4, 0, 0xc0, 0, 0, 8, {6}, {}},
      {"DeauthAfterHostSync", 4, 1, 0xc0, 0, 4, 1, {}, {}},
      {"DisassocConnectedRoamingDeclines", 5, 0, 0xa0, 0, 4, 1, {}, {{0xa0, 7}}},
      {"DeauthConnectedRoamingTakes", 5, 0, 0xc0, 1, 0, 1, {}, {{0xc0, 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wlan_mlme_session* s = Open(0, kAp[0], true);
    ASSERT_NE(nullptr, s);
    s->phase = c.phase;
    s->host_synced = c.host_synced;
    s->retries_left = 1;
    g.ho.clear();
    g.handed.clear();
    g.roam_takes = c.roam_takes;
    std::vector<uint8_t> f = mgmt_frame(c.fc0, kOwn[0], kAp[0]);
    f.insert(f.end(), 4, 0);  // the frame check sequence
    EXPECT_EQ(c.result, wlan_mlme_deauth_disassoc_rx(s, f.data(), (uint32_t)f.size(), c.fc0));
    EXPECT_EQ(c.state, s->state);
    EXPECT_EQ(c.ho, g.ho);
    EXPECT_EQ(c.handed, g.handed);
    if (c.state == 7) {
      EXPECT_EQ(3u, s->retries_left) << "retries reset to the configured attempts";
    }
    wlan_mlme_session_free(s);
  }
  // No reason code in the frame (header and check sequence only): nothing done.
  wlan_mlme_session* s = Open(0, kAp[0], true);
  ASSERT_NE(nullptr, s);
  s->phase = 2;
  std::vector<uint8_t> bare = mgmt_frame(0xc0, kOwn[0], kAp[0], 0);
  bare.insert(bare.end(), 4, 0);
  EXPECT_EQ(0u, wlan_mlme_deauth_disassoc_rx(s, bare.data(), (uint32_t)bare.size(), 0xc0));
  EXPECT_EQ(1u, s->state);
  EXPECT_TRUE(g.ho.empty());
  // Through the frame client: left to the host after host synchronisation.
  s->phase = 4;
  s->host_synced = 1;
  wlan_mlme_session_listen(s, 0x3850);
  std::vector<uint8_t> f = mgmt_frame(0xc0, kOwn[0], kAp[0]);
  f.insert(f.end(), 4, 0);
  EXPECT_EQ(0, wlan_mlme_mgmt_rx_handler(ctx, f.data(), (uint32_t)f.size(), 5180, 40));
  s->host_synced = 0;
  EXPECT_EQ(1, wlan_mlme_mgmt_rx_handler(ctx, f.data(), (uint32_t)f.size(), 5180, 40));
  EXPECT_EQ(8u, s->state);
}

// ---- roam candidates ------------------------------------------------------------------

// A candidate's probe response: header, fixed fields, SSID, rates, then `ies`.
std::vector<uint8_t> candidate(const Mac& ap, std::vector<uint8_t> ies, bool ssid = true, size_t pad_to = 0) {
  std::vector<uint8_t> f(24 + 12, 0);
  f[0] = 0x50;
  std::memcpy(&f[10], ap.data(), 6);
  std::memcpy(&f[16], ap.data(), 6);
  f[24 + 8] = 100;
  f[24 + 10] = 0x11;
  if (ssid) f.insert(f.end(), {0, 3, 'c', 'a', 'n'});
  f.insert(f.end(), {1, 4, 0x8c, 0x12, 0x98, 0x24});
  f.insert(f.end(), ies.begin(), ies.end());
  while (pad_to && f.size() < pad_to) {
    const size_t n = std::min<size_t>(pad_to - f.size() - 2, 200);
    f.push_back(200);
    f.push_back((uint8_t)n);
    f.insert(f.end(), n, 0);
  }
  return f;
}
std::vector<uint8_t> rsn_ie(uint16_t caps) {
  return {48, 20, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 2,
          (uint8_t)caps, (uint8_t)(caps >> 8)};
}
const std::vector<uint8_t> kMboAp = {221, 7, 0x50, 0x6f, 0x9a, 0x16, 1, 1, 0x40};
const std::vector<uint8_t> kWpaIe = {221, 22, 0x00, 0x50, 0xf2, 1, 1, 0, 0x00, 0x50, 0xf2, 4, 1, 0,
                                     0x00, 0x50, 0xf2, 4, 1, 0, 0x00, 0x50, 0xf2, 2};

wlan_mlme_roam_cand cand_of(const Mac& ap, const std::vector<uint8_t>& f, const wlan_mlme_chan* ch) {
  wlan_mlme_roam_cand c = {};
  c.peer = ap.data();
  c.frame_kind = 1;
  c.chan = ch;
  c.frame = f.data();
  c.frame_len = (uint32_t)f.size();
  c.tsf_local_us = 123456;
  c.cand_byte = 0x5a;
  c.smps = 8;
  c.cand_flags = 0x11;
  c.roam_reason = 3;
  c.reported = 7;
  return c;
}

TEST_F(Mlme, RoamCandidateBecomesASession) {
  const wlan_mlme_chan ch = {5180, 5190, 0, 0, 6, {0, 0}};
  const auto f = candidate(kAp[0], rsn_ie(0x80));
  wlan_mlme_roam_cand c = cand_of(kAp[0], f, &ch);
  c.sync_flags = 3;
  ASSERT_EQ(0u, wlan_mlme_roam_create_session(vdev[0], &c));
  wlan_mlme_session* s = wlan_mlme_session_find(vdev[0], kAp[0].data(), ctx, 4);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1u, s->state);
  EXPECT_EQ(1u, s->phase);
  EXPECT_EQ(3u, s->roam_reason);
  EXPECT_EQ(5180u, s->chan.mhz);
  EXPECT_EQ(6u, s->chan.phy_mode);
  EXPECT_EQ(36u, s->chan_num);
  EXPECT_EQ(123456u, s->tsf_local_us);
  EXPECT_EQ(0x11u, s->cand_flags);
  EXPECT_EQ(0x5au, s->cand_byte);
  EXPECT_EQ(7u, s->reported);
  EXPECT_EQ(2u, s->session_flags & 2) << "sync-flags bit 1";
  EXPECT_EQ(1u << 15, wlan_mlme_session_caps(s) & (1u << 15)) << "host sync at state 3";
  EXPECT_EQ(3u, s->ssid.len);
  EXPECT_EQ((uint32_t)WLAN_RSN_KIND_RSN, s->rsn_cur.kind);
  EXPECT_EQ(f.size(), ctx->sync_len[0]);
  EXPECT_EQ(0, std::memcmp(ctx->sync_buf[0], f.data(), f.size()));
  EXPECT_EQ(1u, ctx->sync_words[0]);
  EXPECT_EQ((std::vector<Reg>{{true, 15, 0x3850}}), g.regs);
}

TEST_F(Mlme, RoamCandidateRefusals) {
  const wlan_mlme_chan ch = {2437, 2437, 0, 0, 1, {0, 0}};
  // No SSID element: refused and no session left.
  const auto no_ssid = candidate(kAp[0], {}, false);
  wlan_mlme_roam_cand c = cand_of(kAp[0], no_ssid, &ch);
  EXPECT_EQ(9u, wlan_mlme_roam_create_session(vdev[0], &c));
  EXPECT_EQ(nullptr, wlan_mlme_session_find(vdev[0], kAp[0].data(), ctx, 4));
  // 513 bytes whose elements parse: refused, the session stays until deleted.
  const auto big = candidate(kAp[1], {}, true, 513);
  ASSERT_EQ(513u, big.size());
  c = cand_of(kAp[1], big, &ch);
  EXPECT_EQ(9u, wlan_mlme_roam_create_session(vdev[0], &c));
  EXPECT_NE(nullptr, wlan_mlme_session_find(vdev[0], kAp[1].data(), ctx, 4));
  EXPECT_EQ(0u, wlan_mlme_session_delete(vdev[0], kAp[1].data(), 0, nullptr, nullptr));
  EXPECT_EQ(nullptr, wlan_mlme_session_find(vdev[0], kAp[1].data(), ctx, 4));
  // 512 bytes are taken.
  const auto edge = candidate(kAp[1], {}, true, 512);
  c = cand_of(kAp[1], edge, &ch);
  EXPECT_EQ(0u, wlan_mlme_roam_create_session(vdev[0], &c));
  // Missing arguments; all four slots taken.
  c.frame = nullptr;
  EXPECT_EQ(4u, wlan_mlme_roam_create_session(vdev[0], &c));
  EXPECT_EQ(4u, wlan_mlme_roam_create_session(vdev[0], nullptr));
  for (int i = 2; i < 5; ++i) {
    const auto f = candidate(kAp[i], {});
    wlan_mlme_roam_cand ci = cand_of(kAp[i], f, &ch);
    EXPECT_EQ(0u, wlan_mlme_roam_create_session(vdev[1], &ci)) << i;
  }
  const auto fifth = candidate(kAp[0], {});
  c = cand_of(kAp[0], fifth, &ch);
  EXPECT_EQ(13u, wlan_mlme_roam_create_session(vdev[0], &c));
}

TEST_F(Mlme, RoamCandidateSecurityChoices) {
  const wlan_mlme_chan ch = {5745, 5775, 0, 0, 10, {0, 0}};
  struct {
    const char* name;
    std::vector<uint8_t> ies;
    uint16_t pmf_cfg;
    uint32_t authmode;
    bool mbo_off;
    uint32_t kind;
  } cases[] = {
      {"MboApRsnWithoutMfpc", concat(rsn_ie(0x00), kMboAp), 0x80, 0x10, true, WLAN_RSN_KIND_RSN},
      {"MboApRsnBothMfpc", concat(rsn_ie(0x80), kMboAp), 0x80, 0x10, false, WLAN_RSN_KIND_RSN},
      {"MboApRsnOwnNotMfpc", concat(rsn_ie(0x80), kMboAp), 0x00, 0x10, true, WLAN_RSN_KIND_RSN},
      {"MboApOpen", kMboAp, 0x00, 0x10, false, WLAN_RSN_KIND_NONE},
      {"NoMbo", rsn_ie(0x00), 0x00, 0x10, false, WLAN_RSN_KIND_RSN},
      {"WpaModeTakesTheWpaElement", concat(rsn_ie(0x80), kWpaIe), 0x00, 0x80, false, WLAN_RSN_KIND_WPA},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::memset(&ctx->cfg, 0, sizeof ctx->cfg);
    ASSERT_EQ(0, Apply(CfgBlocks(), k.authmode));
    ctx->cfg.pmf_cfg = k.pmf_cfg;
    const auto f = candidate(kAp[0], k.ies);
    wlan_mlme_roam_cand c = cand_of(kAp[0], f, &ch);
    ASSERT_EQ(0u, wlan_mlme_roam_create_session(vdev[0], &c));
    wlan_mlme_session* s = wlan_mlme_session_find(vdev[0], kAp[0].data(), ctx, 4);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(k.mbo_off ? 1u << 14 : 0u, wlan_mlme_session_caps(s) & (1u << 14));
    EXPECT_EQ(k.kind, s->rsn_cur.kind);
    EXPECT_EQ(0u, wlan_mlme_session_caps(s) & (1u << 15));
    ASSERT_EQ(0u, wlan_mlme_session_delete(vdev[0], kAp[0].data(), 0, nullptr, nullptr));
  }
}

// ---- the connection configuration --------------------------------------------------------

TEST_F(Mlme, TransmitAttemptsAndRetryDelayLimits) {
  struct {
    uint32_t attempts, delay;
    uint8_t retries;
    uint16_t delay_ms;
  } cases[] = {
      {65535, 4, 0, 5}, {11, 51, 5, 5}, {10, 50, 10, 50}, {1, 5, 1, 5}, {0, 6, 5, 6}, {65534, 0, 5, 5},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0, Apply(CfgBlocks().attempts(c.attempts).delay(c.delay), 0));
    EXPECT_EQ(c.retries, ctx->cfg.max_retries) << c.attempts;
    EXPECT_EQ(c.delay_ms, ctx->cfg.txfail_retry_ms) << c.delay;
    EXPECT_EQ(200u, ctx->cfg.rsp_timeout_ms);
    EXPECT_EQ(1u, ctx->cfg.configured);
    EXPECT_EQ(0x0101u, ctx->cfg.fixed_0101);
  }
}

TEST_F(Mlme, FlagWordFromTheAuthModeAndTheBlocks) {
  struct {
    const char* name;
    uint32_t authmode;
    CfgBlocks blocks;
    uint16_t set, clear;
    uint8_t pmk_len;
    size_t pmk_recs;
  } cases[] = {
      {"Rsn8021xWithPmk", 0x10, CfgBlocks().with_pmk(0x1), 0x0002 | 0x0010 | 0x0020, 0x1000, 32, 1},
      {"Rsn8021xPmkNotForTheHandshake", 0x10, CfgBlocks().with_pmk(0x2), 0x0002, 0x0020, 32, 0},
      {"PskOutsideTheHandshakeModes", 0x20, CfgBlocks().with_pmk(0), 0x0002, 0x0030, 32, 0},
      {"WpaPskOutsideTheHandshakeModes", 0x80, CfgBlocks().with_pmk(0), 0x0002, 0x0030, 32, 0},
      {"SaeWithSaePmk", 0x800000, CfgBlocks().with_pmk(0x4), 0x0800 | 0x0020 | 0x1000, 0x2000, 32, 0},
      {"SaePmkNotForTheHandshake", 0x800000, CfgBlocks().with_pmk(0x4 | 0x2), 0x0800, 0x0020 | 0x1000, 32, 0},
      {"OweAlone", 0x400000, CfgBlocks().with_pmk(0), 0x0400 | 0x0020, 0x0800 | 0x2000, 32, 0},
      {"SuiteB192WithExtension", 0x2000000, CfgBlocks().with_pmk(0, true), 0x2000 | 0x0020, 0x0800, 48, 1},
      {"SuiteB192WithoutExtension", 0x2000000, CfgBlocks().with_pmk(0, false), 0x2000, 0x0800, 32, 1},
      {"FtWithFils", 0x1000 | 0x10000, CfgBlocks().with_ft(10, 0).with_fils("example.com"), 0x0040, 0x0100, 0, 0},
      {"FilsAlone", 0x20000, CfgBlocks().with_fils("example.com"), 0x0100, 0x0040, 0, 0},
      {"FtBlockWithoutFtMode", 0x20, CfgBlocks().with_ft(10, 1, 1), 0x0002, 0x0040 | 0x0200 | 0x4000, 0, 0},
      {"FtAdaptiveAndOption", 0x2000, CfgBlocks().with_ft(48, 1, 1), 0x0040 | 0x0200 | 0x4000, 0, 0, 0},
      {"Cckm", 0x400, CfgBlocks().with_cckm(), 0x0080, 0x0040, 0, 0},
      {"CckmModeWithoutBlock", 0x800, CfgBlocks(), 0x0002, 0x0080, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(&ctx->cfg, 0, sizeof ctx->cfg);
    g.pmk_recs.clear();
    ASSERT_EQ(0, Apply(c.blocks, c.authmode));
    EXPECT_EQ(c.set, ctx->cfg.flags & c.set);
    EXPECT_EQ(0, ctx->cfg.flags & c.clear);
    if (c.pmk_len) {
      EXPECT_EQ(c.pmk_len, ctx->cfg.pmk_len);
    }
    ASSERT_EQ(c.pmk_recs, g.pmk_recs.size());
  }
}

TEST_F(Mlme, KeyMaterialIsCopiedWhereTheHandshakeFindsIt) {
  vdev[0]->chan = nullptr;
  // Suite B 192: the 32 PMK bytes, then the 16 of the extension.
  ASSERT_EQ(0, Apply(CfgBlocks().with_pmk(0, true), 0x2000000));
  EXPECT_EQ(0x40, ctx->cfg.pmk[0]);
  EXPECT_EQ(0x5f, ctx->cfg.pmk[31]);
  EXPECT_EQ(0x90, ctx->cfg.pmk[32]);
  EXPECT_EQ(0x9f, ctx->cfg.pmk[47]);
  ASSERT_EQ(1u, g.pmk_recs.size());
  const auto& r = g.pmk_recs[0];
  EXPECT_EQ(48, r[4]) << "PMK length";
  EXPECT_EQ(0x40, r[8]);
  EXPECT_EQ(0x9f, r[8 + 47]);
  // SAE: the PMK is kept as the SAE PMK for the next connection.
  ASSERT_EQ(0, Apply(CfgBlocks().with_pmk(0x4), 0x800000));
  EXPECT_EQ(0, std::memcmp(ctx->cfg.spmk, ctx->cfg.pmk, 32));
  // FT: both key halves, the mobility domain and the element.
  ASSERT_EQ(0, Apply(CfgBlocks().with_ft(20, 0, 0, 32), 0x1000));
  EXPECT_EQ(64u, ctx->cfg.ft_keys_len);
  EXPECT_EQ(0x10, ctx->cfg.ft_keys[0]);
  EXPECT_EQ(0x60, ctx->cfg.ft_keys[32]);
  EXPECT_EQ(0x1234u, ctx->cfg.mdid);
  EXPECT_EQ(20u, ctx->cfg.ft_ie_len);
  EXPECT_EQ(0xa0 + 19, ctx->cfg.ft_ie[19]);
  // CCKM: KRK and BTK.
  ASSERT_EQ(0, Apply(CfgBlocks().with_cckm(), 0xc00));
  EXPECT_EQ(0xc0, ctx->cfg.krk[0]);
  EXPECT_EQ(0xcf, ctx->cfg.krk[15]);
  EXPECT_EQ(0xd0, ctx->cfg.btk[0]);
  EXPECT_EQ(0xef, ctx->cfg.btk[31]);
  // The connection block's words.
  EXPECT_EQ(0x11223344u, ctx->cfg.conn_cfg);
  EXPECT_EQ(0x0431u, ctx->cfg.cap_info);
  EXPECT_EQ(0x0080u, ctx->cfg.pmf_cfg);
}

TEST_F(Mlme, AdaptiveFtSurvivesAConfigurationWithoutFtBlock) {
  ASSERT_EQ(0, Apply(CfgBlocks().with_ft(10, 1), 0x2000));
  EXPECT_EQ(1u, wlan_mlme_cfg_flag9_is_set(vdev[0]));
  ASSERT_EQ(0, Apply(CfgBlocks(), 0x20));
  EXPECT_EQ(1u, wlan_mlme_cfg_flag9_is_set(vdev[0]));
  EXPECT_EQ(0, ctx->cfg.flags & 0x0040) << "FT itself is set only by a block";
  // A block without the adaptive flag clears it.
  ASSERT_EQ(0, Apply(CfgBlocks().with_ft(10, 0), 0x2000));
  EXPECT_EQ(0u, wlan_mlme_cfg_flag9_is_set(vdev[0]));
  wlan_vdev none = {};
  EXPECT_EQ(0u, wlan_mlme_cfg_flag9_is_set(&none));
}

TEST_F(Mlme, OverlongBlocksAreRefusedAndNothingOfThemKept) {
  struct {
    const char* name;
    uint32_t authmode;
    CfgBlocks blocks;
    uint16_t not_set;
  } cases[] = {
      {"FtElementOf49Bytes", 0x2000, CfgBlocks().with_ft(49, 1), 0x0040 | 0x0200},
      {"FtSecondKeyHalfOf33Bytes", 0x2000, CfgBlocks().with_ft(10, 1, 0, 33), 0x0040 | 0x0200},
      {"FilsRealmOf257Bytes", 0x10000, CfgBlocks().with_fils("example.com", 257), 0x0100},
      {"FilsNaiBeyond253Bytes", 0x10000, CfgBlocks().with_fils("example.com", 249), 0x0100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(&ctx->cfg, 0, sizeof ctx->cfg);
    g.realm_hash.reset();
    EXPECT_EQ(-1, Apply(c.blocks, c.authmode));
    EXPECT_EQ(0, ctx->cfg.flags & c.not_set);
    EXPECT_EQ(0u, ctx->cfg.ft_ie_len);
    EXPECT_EQ(0u, ctx->cfg.fils.realm_len);
    EXPECT_FALSE(g.realm_hash.has_value());
    EXPECT_EQ(0x0002, ctx->cfg.flags & 0x0002) << "the connection block is applied";
  }
  // Nothing at all without the connection block.
  wlan_mlme_cfg_rec no_conn = {};
  std::memset(&ctx->cfg, 0, sizeof ctx->cfg);
  EXPECT_EQ(-1, _wlan_mlme_init_cfg(vdev[0], &no_conn));
  EXPECT_EQ(0u, ctx->cfg.configured);
  EXPECT_EQ(-1, _wlan_mlme_init_cfg(vdev[0], nullptr));
}

#ifdef HAVE_OPENSSL_ORACLE
TEST_F(Mlme, FilsRealmHashIsTheDigestOfTheLowerCaseRealm) {
  ASSERT_EQ(0, Apply(CfgBlocks().with_fils("Example.COM"), 0x10000));
  uint8_t d[32];
  SHA256(reinterpret_cast<const unsigned char*>("example.com"), 11, d);
  ASSERT_TRUE(g.realm_hash.has_value());
  EXPECT_EQ(d[0], (*g.realm_hash)[0]);
  EXPECT_EQ(d[1], (*g.realm_hash)[1]);
  EXPECT_EQ(11u, ctx->cfg.fils.realm_len);
  EXPECT_EQ(7u, ctx->cfg.fils.next_erp_seq);
}
#endif

// ---- the capability word -------------------------------------------------------------

TEST_F(Mlme, CapabilityWordAndItsQueries) {
  struct {
    const char* name;
    uint32_t authmode;
    CfgBlocks blocks;
    uint32_t roam_reason;
    uint32_t caps;
    uint16_t akm;
    // cap_test modes 0, 1, 2; extended 3, 2, 1, 7
    std::array<uint32_t, 7> queries;
  } cases[] = {
      {"Fils", 0x10000, CfgBlocks().with_fils("a.b"), 0, 1u << 6, 4, {1, 0, 0, 0, 0, 0, 0}},
      {"Cckm", 0x400, CfgBlocks().with_cckm(), 0, 1u << 5, 0, {0, 1, 0, 0, 0, 0, 0}},
      {"FtAdaptive", 0x2000, CfgBlocks().with_ft(4, 1), 0, 1u << 4 | 1u << 7, 2, {0, 0, 1, 0, 0, 0, 0}},
      {"FtInitialMobilityDomain", 0x2000, CfgBlocks().with_ft(4, 0, 1), 13, 1u << 4 | 1u << 17, 0,
       {0, 0, 1, 0, 0, 0, 1}},
      {"FtOptionOtherRoamReason", 0x2000, CfgBlocks().with_ft(4, 0, 1), 12, 1u << 4, 2, {0, 0, 1, 0, 0, 0, 0}},
      {"Owe", 0x400000, CfgBlocks(), 0, 1u << 8, 0, {0, 0, 0, 1, 0, 0, 0}},
      {"Sae", 0x800000, CfgBlocks(), 0, 1u << 9, 0, {0, 0, 0, 0, 1, 0, 0}},
      {"SuiteB", 0x1000000, CfgBlocks(), 0, 1u << 10, 0, {0, 0, 0, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(&ctx->cfg, 0, sizeof ctx->cfg);
    ASSERT_EQ(0, Apply(c.blocks, c.authmode));
    wlan_mlme_session* s = wlan_mlme_session_alloc(ctx, 4, kAp[0].data());
    ASSERT_NE(nullptr, s);
    s->vdev = vdev[0];
    s->roam_reason = c.roam_reason;
    wlan_mlme_session_init(s, kOwn[0].data(), kAp[0].data(), 1);
    EXPECT_EQ(c.roam_reason, s->roam_reason) << "initialisation keeps the identity";
    EXPECT_EQ(c.caps, wlan_mlme_session_caps(s));
    EXPECT_EQ(c.akm, s->akm_mode);
    EXPECT_EQ(c.roam_reason == 13 ? 2 : 0, s->session_flags & 2);
    const uint8_t* p = kAp[0].data();
    const std::array<uint32_t, 7> got = {
        wlan_mlme_session_cap_bit6(vdev[0], p),        wlan_mlme_session_cap_bit5(vdev[0], p),
        wlan_mlme_session_cap_bit4(vdev[0], p),        wlan_mlme_session_cap_bit8(vdev[0], p),
        wlan_mlme_session_cap_bit9(vdev[0], p),        wlan_mlme_session_cap_bit10(vdev[0], p),
        wlan_mlme_session_cap_test_ext(vdev[0], p, 7),
    };
    EXPECT_EQ(c.queries, got);
    // No session on the other vdev: every query is 0.
    EXPECT_EQ(0u, wlan_mlme_session_cap_test(vdev[1], p, 0) | wlan_mlme_session_cap_test_ext(vdev[1], p, 7));
    wlan_mlme_session_free(s);
  }
}

}  // namespace

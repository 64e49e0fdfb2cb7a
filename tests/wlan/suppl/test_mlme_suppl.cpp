// The MLME's choice of protocol, ciphers and AKM for the supplicant from
// the BSS's bits and the host's roam parameters, the start's refusals, the
// FT and CCKM elements of a reassociation request, the response elements
// handed to the supplicant, the FILS keys and the FILS HLP DHCP check.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_time.h"
#include "tests/support/fw_boot.h"
#include "wlan/conn/suppl_if.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_suppl.h"
#include "wlan/conn/wlan_mlme_exch.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/suppl_auth.h"

namespace {

// Host roam parameters, indexed by the id the MLME asks for. These tests use slot 12 for the
// auth-mode mask, 13 and 14 for the unicast and multicast ciphers and 30 for the group management
// ciphers.
uint32_t g_params[32];
// An id of 32 or more reads as 0, so a lookup can't run past g_params.
uint32_t get_param(const wlan_roam_vdev*, uint32_t id) { return id < 32 ? g_params[id] : 0; }
const wlan_conn_roam_ops kRoam = [] {
  wlan_conn_roam_ops o;
  o.get_param = get_param;
  return o;
}();

// Base fixture: a zeroed vdev whose roam parameters come from g_params through the registered
// table. Each test fills only the slots it needs, and a slot left at 0 means the host allows
// nothing there.
class MlmeSuppl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_params, 0, sizeof g_params);
    std::memset(&vdev_, 0, sizeof vdev_);
    // Only an address is supplied here: the eight bytes behind it are no wlan_roam_vdev. That
    // works because get_param ignores its first argument; a hook that reads its context would need
    // a real one.
    vdev_.roam_ctx = reinterpret_cast<wlan_roam_vdev*>(&roam_ctx_);
    wlan_conn_roam_register(&kRoam);
  }
  // Clears whichever table is registered, including the local one of FilsHlpDhcpCheck, so a later
  // test can't call through a dead object.
  void TearDown() override { wlan_conn_roam_register(nullptr); }
  wlan_vdev vdev_;
  uint64_t roam_ctx_ = 0;
};

// The answer is a single bit of the BSS mask, or 0. A BSS offering 3 gives 2 under mode 0x20 and 1
// under mode 0x40; a BSS offering only 2 gives 0 under 0x40, since the mode asks for the bit it
// lacks.
TEST_F(MlmeSuppl, ProtocolByAuthMode) {
  const struct {
    uint32_t bss, mode, proto;
  } rows[] = {{3, 0x20, 2}, {3, 0x40, 1}, {2, 0x40, 0}, {1, 0x800, 1}, {1, 0x20, 0}, {2, 0x2000000, 2}, {3, 0, 0}};
  for (const auto& r : rows) {
    g_params[12] = r.mode;
    EXPECT_EQ(r.proto, wlan_mlme_get_rsn_proto(&vdev_, r.bss)) << r.bss << " " << std::hex << r.mode;
  }
}

// The host's mask numbers the ciphers differently from the BSS's: host 0x8 allows BSS 0x10, and
// host 0x100 allows BSS 0x100. With both allowed (0x108) a BSS of 0x110 yields 0x100, the larger
// one. BSS bits 0x4 and 0x2 are returned for unicast even when the host mask is 0. In the
// management case a BSS mask of 0x1 falls back to 0x20.
TEST_F(MlmeSuppl, CipherChoice) {
  const struct {
    uint32_t bss, allowed, uc, mc, want;
  } rows[] = {
      {0x110, 0x108, 1, 0, 0x100}, {0x110, 0x8, 1, 0, 0x10},   {0x50, 0x100, 0, 1, 0x40},  {0x18, 0x4, 1, 0, 0x8},
      {0x18, 0x0, 0, 1, 0x0},      {0x6, 0x0, 1, 0, 0x4},      {0x2, 0x0, 1, 0, 0x2},      {0x20, 0x10, 0, 0, 0x20},
      {0x800, 0x200, 0, 0, 0x800}, {0x1000, 0x800, 0, 0, 0x1000}, {0x2000, 0x400, 0, 0, 0x2000},
      {0x1, 0x0, 0, 0, 0x20},      {0x2000, 0x0, 0, 0, 0x0},
  };
  for (const auto& r : rows) {
    // Rows use different slots, so a mask left over from an earlier row must not stay behind in
    // another one.
    std::memset(g_params, 0, sizeof g_params);
    // Neither unicast nor multicast means group management, which has its own slot.
    g_params[r.uc ? 13 : r.mc ? 14 : 30] = r.allowed;
    EXPECT_EQ(r.want, wlan_mlme_get_cipher_suite_type(&vdev_, r.bss, r.uc, r.mc))
        << std::hex << r.bss << " allowed " << r.allowed;
  }
}

// Adaptive FT changes the result only if the host's mode also permits the FT variant: BSS AKM 0x2
// with mode 0x2020 becomes 0x40, but with mode 0x20 it stays 0x2. Where the BSS offers several
// AKMs the mode decides: 0x402 gives 0x400 under 0x800000 and 0x2 under 0x20. No match gives 0.
TEST_F(MlmeSuppl, AkmChoiceWithAdaptiveFt) {
  const struct {
    uint32_t bss, mode, adaptive, want;
  } rows[] = {
      {0x402, 0x800000, 0, 0x400},  {0x402, 0x20, 0, 0x2},     {0x2, 0x2020, 1, 0x40},   {0x2, 0x20, 1, 0x2},
      {0x1, 0x1000, 1, 0x20},       {0x80, 0x1000, 1, 0x20},   {0x80, 0x8000, 0, 0x80},  {0x4000, 0x400, 0, 0x4000},
      {0x20000, 0x2000000, 0, 0x20000}, {0x2000000, 0x400000, 0, 0x2000000}, {0x2, 0x50, 0, 0},
      {0x100, 0x4000, 0, 0x100},
  };
  for (const auto& r : rows) {
    g_params[12] = r.mode;
    EXPECT_EQ(r.want, wlan_mlme_get_akm(&vdev_, r.bss, r.adaptive)) << std::hex << r.bss << " " << r.mode;
  }
}

// Two different refusals: 4 for a null session, 9 when the session is there but no supplicant can
// be reached.
TEST_F(MlmeSuppl, StartWithoutSessionOrSupplicant) {
  EXPECT_EQ(4u, wlan_mlme_supp_connect(nullptr));
  wlan_mlme_session s;
  std::memset(&s, 0, sizeof s);
  s.vdev = &vdev_;
  EXPECT_EQ(9u, wlan_mlme_supp_connect(&s)) << "no supplicant context";
  // No expectation follows; both notifications pass simply by returning from a null session.
  wlan_mlme_supp_conn_notify(nullptr);
  wlan_mlme_supp_disconn_notify(nullptr, 3);
}

// A supplicant behind the context table: the elements it keeps for a peer
// and its answer to a CCKM response element.
struct FakeSuppl {
  // ft_ies, cckm_ie and cckm_rc are set by a test as the answers to give; cckm_seen and peer are
  // filled by the fakes with what the MLME passed in.
  std::vector<uint8_t> ft_ies, cckm_ie;
  int cckm_rc = 0;
  std::vector<uint8_t> cckm_seen;
  uint8_t peer[6] = {};
};
// Global because the operations table holds plain function pointers, which can't carry a test's
// state. MlmeSupplGlue::SetUp resets it.
FakeSuppl g_suppl;
suppl_ctx g_fake_ctx;
suppl_ctx* fake_get(void) { return &g_fake_ctx; }
// An empty ft_ies stands for "nothing kept": length 0 and a null pointer. Otherwise the pointer
// leads into the vector itself, so it holds only until a test changes ft_ies.
const uint8_t* fake_ft(suppl_ctx*, const uint8_t* peer, uint32_t* len) {
  std::memcpy(g_suppl.peer, peer, 6);
  *len = (uint32_t)g_suppl.ft_ies.size();
  return g_suppl.ft_ies.empty() ? nullptr : g_suppl.ft_ies.data();
}
const uint8_t* fake_cckm_ie(suppl_ctx*, const uint8_t*, uint32_t* len) {
  *len = (uint32_t)g_suppl.cckm_ie.size();
  return g_suppl.cckm_ie.empty() ? nullptr : g_suppl.cckm_ie.data();
}
// Copies the elements during the call, so the later comparison doesn't depend on the caller's
// buffer.
int fake_cckm_resp(suppl_ctx*, const uint8_t* ies, uint32_t len, const uint8_t*) {
  g_suppl.cckm_seen.assign(ies, ies + len);
  return g_suppl.cckm_rc;
}

const uint8_t kOwn[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t kAp[6] = {0x02, 0xaa, 0x00, 0x00, 0x00, 0x02};

// Adds what the MLME needs to reach a supplicant: a device carrying the operations table, and a
// context with one session in use towards kAp. SUPPL slots not set here stay null.
class MlmeSupplGlue : public MlmeSuppl {
 protected:
  void SetUp() override {
    // Must come first: the base SetUp zeroes vdev_, which would wipe the address and MLME pointer
    // stored below.
    MlmeSuppl::SetUp();
    g_suppl = {};
    std::memset(table_, 0, sizeof table_);
    // The slot number is the contract with the caller. The cast drops the signature, so a fake's
    // parameters must match exactly what the caller of that slot converts back to; the compiler
    // won't notice a mismatch.
    table_[10] = reinterpret_cast<suppl_op_fn>(fake_ft);
    table_[12] = reinterpret_cast<suppl_op_fn>(fake_cckm_resp);
    table_[13] = reinterpret_cast<suppl_op_fn>(fake_cckm_ie);
    table_[18] = reinterpret_cast<suppl_op_fn>(fake_get);
    dev_ = std::make_unique<wlan_dev>();
    std::memset(dev_.get(), 0, sizeof(wlan_dev));
    dev_->suppl_ops[2] = table_;
    // Kept for TearDown, as g_wlan_dev outlives the fixture.
    saved_ = g_wlan_dev;
    g_wlan_dev = dev_.get();
    ctx_ = std::make_unique<wlan_mlme_ctx>();
    std::memset(ctx_.get(), 0, sizeof(wlan_mlme_ctx));
    s_ = std::make_unique<wlan_mlme_session>();
    std::memset(s_.get(), 0, sizeof(wlan_mlme_session));
    ctx_->sessions = s_.get();
    ctx_->session_count = 1;
    std::memcpy(vdev_.mac_addr, kOwn, 6);
    vdev_.mlme = ctx_.get();
    s_->vdev = &vdev_;
    s_->ctx = ctx_.get();
    s_->in_use = 1;
    std::memcpy(s_->peer_addr, kAp, 6);
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the global never points at a freed dev_.
    g_wlan_dev = saved_;
    MlmeSuppl::TearDown();
  }
  // Returns just the bytes the builder claims to have written; an empty vector means it returned
  // the start pointer unchanged. The 0xee fill makes a byte that was counted but not written show
  // up in a comparison.
  std::vector<uint8_t> ReassocIes(uint32_t caps) {
    wlan_mlme_session_set_caps(s_.get(), caps);
    uint8_t buf[600];
    std::memset(buf, 0xee, sizeof buf);
    uint8_t* end = _wlan_mlme_add_reassoc_ie(s_.get(), buf);
    return std::vector<uint8_t>(buf, end);
  }
  suppl_op_fn table_[SUPPL_CTX_OPS];
  std::unique_ptr<wlan_dev> dev_;
  std::unique_ptr<wlan_mlme_ctx> ctx_;
  std::unique_ptr<wlan_mlme_session> s_;
  wlan_dev* saved_ = nullptr;
};

TEST_F(MlmeSupplGlue, ReassociationElementsOfFtAndCckm) {
  g_suppl.ft_ies = {54, 3, 0x12, 0x34, 0x01, 55, 2, 0xaa, 0xbb};
  g_suppl.cckm_ie = {156, 1, 0x77};
  EXPECT_EQ(g_suppl.ft_ies, ReassocIes(1u << 4)) << "FT in use: the supplicant's elements";
  EXPECT_EQ(0, std::memcmp(g_suppl.peer, kAp, 6)) << "asked for the session's access point";
  std::vector<uint8_t> want = g_suppl.ft_ies;
  // The length byte 0x0b counts the 11 bytes after it, 13 in all, placed behind the supplicant's
  // elements.
  want.insert(want.end(), {0xdd, 0x0b, 0x00, 0x00, 0x0f, 0x22, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(want, ReassocIes((1u << 4) | (1u << 7))) << "adaptive FT adds its vendor element";
  EXPECT_TRUE(ReassocIes((1u << 4) | (1u << 17)).empty()) << "the initial mobility-domain association";
  EXPECT_EQ(g_suppl.cckm_ie, ReassocIes(1u << 5));
  EXPECT_TRUE(ReassocIes(1u << 6).empty()) << "FILS elements are not available";
  EXPECT_TRUE(ReassocIes(0).empty());
  g_suppl.ft_ies.clear();
  EXPECT_TRUE(ReassocIes(1u << 4).empty()) << "the supplicant keeps no FT elements";
  // The 600-byte buffer would hold 501 bytes, so the empty result comes from the length check and
  // not from a lack of room.
  g_suppl.ft_ies.assign(501, 0xdd);
  EXPECT_TRUE(ReassocIes(1u << 4).empty()) << "more than the supplicant can keep";
}

// Bit 31 of the result marks a refused element. An element counts only when the session uses its
// method: id 156 with the supplicant answering -3 fails under capability bit 5 but is ignored
// without it. Under bit 6 the ids 3, 4 and 7 fail, while 221 passes.
TEST_F(MlmeSupplGlue, ResponseElementsHandedToTheSupplicant) {
  const uint8_t cckm[] = {156, 2, 0x01, 0x02};
  const uint8_t fils[] = {255, 1, 3};
  const struct {
    uint32_t caps, id;
    const uint8_t* e;
    uint32_t len;
    int rc;
    uint32_t want;
  } rows[] = {
      {1u << 5, 156, cckm, 4, 0, 0},           {1u << 5, 156, cckm, 4, -3, 0x80000000u},
      {0, 156, cckm, 4, -3, 0},                {1u << 6, 3, fils, 3, 0, 0x80000000u},
      {1u << 6, 4, fils, 3, 0, 0x80000000u},   {1u << 6, 7, fils, 3, 0, 0x80000000u},
      {0, 3, fils, 3, 0, 0},                   {1u << 6, 221, fils, 3, 0, 0},
  };
  for (const auto& r : rows) {
    wlan_mlme_session_set_caps(s_.get(), r.caps);
    g_suppl.cckm_rc = r.rc;
    g_suppl.cckm_seen.clear();
    // Only the failure bit is compared; the other bits of the result are left open.
    EXPECT_EQ(r.want, wlan_mlme_rx_elem_hdl(s_.get(), r.id, r.e, r.len) & 0x80000000u)
        << "caps 0x" << std::hex << r.caps << " id " << std::dec << r.id;
  }
  wlan_mlme_session_set_caps(s_.get(), 1u << 5);
  g_suppl.cckm_rc = 0;
  (void)wlan_mlme_rx_elem_hdl(s_.get(), 156, cckm, 4);
  EXPECT_EQ(std::vector<uint8_t>(cckm, cckm + 4), g_suppl.cckm_seen) << "the whole element";
}

// The connection engine's status changes reach the supplicant only when one
// was started for the session (on "WLAN BE"); an open connection has none.
struct StatusCall {
  // What one status call carried. The peer address is copied, as the callback receives only a
  // pointer.
  uint32_t thread, status, arg;
  uint8_t peer[6];
};
std::vector<StatusCall> g_status;
void fake_status(uint32_t thread, const uint8_t* peer, uint32_t status, uint32_t arg) {
  StatusCall c = {thread, status, arg, {}};
  std::memcpy(c.peer, peer, 6);
  g_status.push_back(c);
}

TEST_F(MlmeSupplGlue, ConnectAndDisconnectNotifyOnlyAStartedSupplicant) {
  table_[SUPPL_CTX_STATUS_CHANGE_MT] = reinterpret_cast<suppl_op_fn>(fake_status);
  // g_status is not reset by the fixture, so calls from an earlier test would otherwise be
  // counted.
  g_status.clear();
  sim::diag_watch("no supplicant started");
  wlan_mlme_supp_conn_notify(s_.get());
  wlan_mlme_supp_disconn_notify(s_.get(), 7);
  EXPECT_TRUE(g_status.empty()) << "no supplicant thread was set";
  // One log line for each of the two notifications that were dropped.
  EXPECT_EQ(2u, sim::diag_watch_count());
  // This value both opens the path to the supplicant and arrives as the first argument of the
  // status call. A connection then reports status 0, a disconnection status 1 with its reason (7)
  // in arg.
  s_->suppl_thread = 1;  // as the supplicant start sets it
  wlan_mlme_supp_conn_notify(s_.get());
  wlan_mlme_supp_disconn_notify(s_.get(), 7);
  ASSERT_EQ(2u, g_status.size());
  EXPECT_EQ(1u, g_status[0].thread);
  EXPECT_EQ(0u, g_status[0].status);
  EXPECT_EQ(0, std::memcmp(g_status[0].peer, kAp, 6));
  EXPECT_EQ(1u, g_status[1].thread);
  EXPECT_EQ(1u, g_status[1].status);
  EXPECT_EQ(7u, g_status[1].arg);
}

// A status for a thread the caller is not on, where no supplicant runs, or
// one without a peer is refused with a log rather than asserted.
TEST(SupplStatusChange, RefusesAStatusForAnotherThreadOrWithoutAPeer) {
  // Each call has one flaw: the first two name thread 0 and thread 2 with a valid peer, the third
  // names thread 1 but has no peer. Three log lines therefore mean each reason was caught by
  // itself.
  sim::diag_watch("suppl: status");
  suppl_auth_status_change_evt_mt(0, kAp, 0, 0);
  suppl_auth_status_change_evt_mt(2, kAp, 1, 3);
  suppl_auth_status_change_evt_mt(1, nullptr, 0, 0);
  EXPECT_EQ(3u, sim::diag_watch_count());
}

TEST_F(MlmeSupplGlue, FilsKeysIntoTheSessionsKeyBlock) {
  uint8_t pmk[48], pmkid[16];
  for (int i = 0; i < 48; ++i) pmk[i] = (uint8_t)(0x40 + i);
  for (int i = 0; i < 16; ++i) pmkid[i] = (uint8_t)(0x90 + i);
  // The sequence number differs in each of the three calls (77, 78, 79), so a refused call that
  // still stored something would show in next_erp_seq.
  wlan_mlme_store_fils_keys(&vdev_, kAp, pmk, 48, pmkid, 77);
  EXPECT_EQ(0, std::memcmp(s_->pmk, pmk, 48));
  EXPECT_EQ(48u, s_->pmk_len);
  EXPECT_EQ(0, std::memcmp(s_->pmkid, pmkid, 16));
  EXPECT_EQ(77u, s_->next_erp_seq);
  uint8_t big[65] = {};
  wlan_mlme_store_fils_keys(&vdev_, kAp, big, 65, pmkid, 78);
  EXPECT_EQ(48u, s_->pmk_len) << "a PMK longer than the block is refused";
  EXPECT_EQ(77u, s_->next_erp_seq);
  const uint8_t other[6] = {0x02, 0xbb, 0, 0, 0, 9};
  wlan_mlme_store_fils_keys(&vdev_, other, pmk, 32, pmkid, 79);
  EXPECT_EQ(77u, s_->next_erp_seq) << "no session for that peer";
}

// The HLP container of a FILS response carrying a DHCP server's
// acknowledgement, byte positions from the element's id byte.
std::vector<uint8_t> HlpAck(uint32_t xid, const uint8_t ip[4]) {
  std::vector<uint8_t> e(300, 0);
  e[0] = 255;
  e[1] = 255;
  e[2] = 5;
  std::memcpy(&e[3], kOwn, 6);
  std::memcpy(&e[9], kAp, 6);
  e[23] = 0x45;
  e[32] = 17;
  e[43] = 0, e[44] = 67, e[45] = 0, e[46] = 68;
  // Low byte first: 0x11223344 puts 0x44 at offset 55, which is why the failing case further down
  // writes 0x45 there.
  for (int i = 0; i < 4; ++i) e[55 + i] = (uint8_t)(xid >> (8 * i));
  std::memcpy(&e[67], ip, 4);
  e[287] = 99, e[288] = 130, e[289] = 83, e[290] = 99;
  e[291] = 53, e[292] = 1, e[293] = 5;
  return e;
}

// Written by the recorders below and not reset by the fixture; a test that counts calls clears
// them itself.
uint32_t g_hlp_result, g_hlp_calls, g_wakes, g_wake_reason;
uint8_t g_asleep;
void rec_hlp(wlan_roam_vdev*, uint32_t r) {
  g_hlp_result = r;
  ++g_hlp_calls;
}
uint8_t rec_wow_state(wlan_dev*) { return g_asleep; }
void rec_wake(uint32_t, uint32_t reason, uint32_t) {
  ++g_wakes;
  g_wake_reason = reason;
}

// The offered address is compared with the one the configuration holds: the same gives 1, a
// different one gives 2 and wakes a sleeping host with reason 24. An element that fails a check
// gives 0 and reports nothing.
TEST_F(MlmeSupplGlue, FilsHlpDhcpCheck) {
  wlan_conn_roam_ops roam;
  // This table replaces kRoam, so get_param has to be set again beside the result hook.
  roam.get_param = get_param;
  roam.set_fils_hlp_result = rec_hlp;
  wlan_conn_roam_register(&roam);
  wlan_conn_offld_ops offld;
  offld.wow_get_state = rec_wow_state;
  offld.wow_wakeup_host = rec_wake;
  wlan_conn_offld_register(&offld);
  const uint8_t mine[4] = {192, 168, 1, 20}, other[4] = {192, 168, 1, 21};
  ctx_->cfg.dhcp_xid = 0x11223344;
  // The first four bytes of blob_head are the address the offer is compared with.
  std::memcpy(ctx_->cfg.blob_head, mine, 4);
  g_hlp_calls = g_wakes = 0;
  g_asleep = 1;

  auto e = HlpAck(0x11223344, mine);
  EXPECT_EQ(1u, wlan_mlme_fils_hlp_check(s_.get(), e.data(), (uint32_t)e.size()));
  EXPECT_EQ(1u, g_hlp_result);
  EXPECT_EQ(0u, g_wakes) << "the same address wakes nobody";
  e = HlpAck(0x11223344, other);
  // 294 is the shortest length that still contains the message type at offset 293; the 293 tried
  // at the end just misses it.
  EXPECT_EQ(2u, wlan_mlme_fils_hlp_check(s_.get(), e.data(), 294));
  EXPECT_EQ(2u, g_hlp_result);
  EXPECT_EQ(1u, g_wakes);
  EXPECT_EQ(24u, g_wake_reason);
  g_asleep = 0;
  (void)wlan_mlme_fils_hlp_check(s_.get(), e.data(), 294);
  EXPECT_EQ(1u, g_wakes) << "an awake host is not woken";

  // Each check failing alone leaves the result as it was.
  const struct {
    size_t at;
    uint8_t v;
  } bad[] = {{3, 0x03}, {14, 0x00}, {23, 0x46}, {32, 6}, {44, 68}, {46, 67}, {287, 98}, {290, 0},
             {291, 54}, {293, 2}, {55, 0x45}};
  const uint32_t calls = g_hlp_calls;
  for (const auto& b : bad) {
    auto f = HlpAck(0x11223344, other);
    f[b.at] = b.v;
    EXPECT_EQ(0u, wlan_mlme_fils_hlp_check(s_.get(), f.data(), (uint32_t)f.size())) << "byte " << b.at;
  }
  e = HlpAck(0x11223344, mine);
  EXPECT_EQ(0u, wlan_mlme_fils_hlp_check(s_.get(), e.data(), 293)) << "the option byte outside the body";
  // Neither the spoiled frames nor the short one reached the result hook.
  EXPECT_EQ(calls, g_hlp_calls);
  // The base TearDown resets only the roam table; this one points at a local object and has to be
  // removed here.
  wlan_conn_offld_register(nullptr);
}


// ---- the fast-roaming starts: what the MLME hands the supplicant ----

struct StartSeen {
  // Record of one start request. The structs are shallow copies whose pointers may not outlive the
  // call, so what they point to is copied into the vectors while the fake runs. Afterwards compare
  // contents through the vectors and use the struct's pointers only as addresses.
  uint32_t calls = 0;
  uint32_t rc = 0;
  wlan_peer* peer = nullptr;
  suppl_ft_req ft = {};
  suppl_cckm_req cckm = {};
  wlan_conn_fils_start_req fils = {};
  std::vector<uint8_t> xxkey, mdid, r0kh, ssid, rsnxe, own_ie, ap_rsn, krk, btk;
};
StartSeen g_start;
// A null pointer gives an empty vector whatever the length says.
std::vector<uint8_t> bytes(const uint8_t* p, uint32_t n) { return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>{}; }
// Stands in table slot 7. It returns g_start.rc, which lets a test choose the supplicant's answer.
uint32_t fake_init_ft(suppl_ctx*, const void* req, wlan_peer* peer) {
  const auto* r = static_cast<const suppl_ft_req*>(req);
  ++g_start.calls;
  g_start.peer = peer;
  g_start.ft = *r;
  g_start.xxkey = bytes(r->xxkey, r->xxkey_len);
  g_start.mdid = bytes(r->mdid, 2);
  g_start.r0kh = bytes(r->r0kh_id, r->r0kh_id_len);
  g_start.ssid = bytes(r->ssid, r->ssid_len);
  g_start.rsnxe = bytes(r->ap_rsnxe, r->ap_rsnxe_len);
  return g_start.rc;
}
uint32_t fake_init_cckm(suppl_ctx*, const void* req, wlan_peer* peer) {
  const auto* r = static_cast<const suppl_cckm_req*>(req);
  ++g_start.calls;
  g_start.peer = peer;
  g_start.cckm = *r;
  g_start.own_ie = bytes(r->own_ie, r->own_ie_len);
  g_start.ap_rsn = bytes(r->ap_rsn_ie, r->ap_rsn_ie_len);
  // The request carries no length for the two keys; 16 and 32 bytes are fixed sizes.
  g_start.krk = bytes(r->krk, 16);
  g_start.btk = bytes(r->btk, 32);
  return g_start.rc;
}
// Reached through the registered wlan_conn_suppl_ops and not through the table, so it takes a
// typed request with the peer inside.
uint32_t fake_init_fils(const wlan_conn_fils_start_req* r) {
  ++g_start.calls;
  g_start.peer = r->peer;
  g_start.fils = *r;
  g_start.ssid = bytes(r->ssid, r->ssid_len);
  return g_start.rc;
}

// Adds a startable session: SSID, BSS ciphers, host permission and a peer object. Tests then
// choose the AKM, the matching mode in slot 12 and the capability bit that selects the kind of
// start: bit 4 for FT, 5 for CCKM, 6 for FILS.
class MlmeSupplStart : public MlmeSupplGlue {
 protected:
  void SetUp() override {
    MlmeSupplGlue::SetUp();
    g_start = {};
    table_[7] = reinterpret_cast<suppl_op_fn>(fake_init_ft);
    table_[11] = reinterpret_cast<suppl_op_fn>(fake_init_cckm);
    std::memset(&own_peer_, 0, sizeof own_peer_);
    own_peer_.vdev = &vdev_;
    vdev_.bss_peer = &own_peer_;  // the candidate has no peer object yet, the vdev no own peer
    const uint8_t ssid[] = {'r', 'o', 'a', 'm'};
    std::memcpy(s_->ssid.ssid, ssid, sizeof ssid);
    s_->ssid.len = sizeof ssid;
    s_->rsn_cur.pairwise = 0x10;
    s_->rsn_cur.group = 0x10;
    // Host bit 0x8 permits the BSS cipher 0x10 set above. Both slots are needed, as pairwise and
    // group ciphers are checked separately.
    g_params[13] = g_params[14] = 0x8;  // CCMP allowed
  }
  wlan_peer own_peer_;
};

TEST_F(MlmeSupplStart, FtStartCarriesTheHostsKeyMaterialAndTheBss) {
  s_->rsn_cur.akm = 0x40;  // FT-PSK
  // Permits AKM 0x40, and later also the adaptive step from 0x2 to 0x40.
  g_params[12] = 0x2000;
  s_->pmf_cfg = 0x80;
  s_->rsnxe.len = 1;
  s_->rsnxe.bytes[0] = 0x20;
  wlan_mlme_cfg& c = ctx_->cfg;
  for (int i = 0; i < 32; ++i) c.ft_keys[i] = (uint8_t)(0x40 + i);
  c.ft_keys_len = 32;
  c.mdid = 0xb2a1;
  const uint8_t r0kh[] = {'r', '0', 'k', 'h', '.', 'l', 'a', 'n'};
  // The R0 key holder's id travels in the configuration's ft_ie field, with its length in
  // ft_ie_len.
  std::memcpy(c.ft_ie, r0kh, sizeof r0kh);
  c.ft_ie_len = sizeof r0kh;
  wlan_mlme_session_set_caps(s_.get(), 1u << 4);
  EXPECT_EQ(0u, wlan_mlme_supp_connect(s_.get()));
  ASSERT_EQ(1u, g_start.calls);
  const suppl_ft_req& r = g_start.ft;
  EXPECT_EQ(1u, r.role);
  EXPECT_EQ(0x40u, r.akm);
  EXPECT_EQ(0x10u, r.pairwise_cipher);
  EXPECT_EQ(0x10u, r.group_cipher);
  EXPECT_EQ(0u, r.group_mgmt_cipher) << "the BSS is not MFP capable";
  EXPECT_EQ(0, std::memcmp(r.peer_addr, kAp, 6));
  EXPECT_EQ(0, std::memcmp(r.target_bssid, kAp, 6));
  EXPECT_EQ(std::vector<uint8_t>(c.ft_keys, c.ft_keys + 32), g_start.xxkey) << "the XXKey";
  EXPECT_EQ((std::vector<uint8_t>{0xa1, 0xb2}), g_start.mdid) << "MDID as on the air";
  EXPECT_EQ(std::vector<uint8_t>(r0kh, r0kh + sizeof r0kh), g_start.r0kh);
  EXPECT_EQ((std::vector<uint8_t>{'r', 'o', 'a', 'm'}), g_start.ssid);
  EXPECT_EQ(0x80u, r.rsn_capabilities) << "the PMF configuration";
  EXPECT_EQ(std::vector<uint8_t>{0x20}, g_start.rsnxe) << "the AP's RSNXE";
  EXPECT_EQ(&own_peer_, g_start.peer) << "the current access point's peer stands for the candidate";
  EXPECT_EQ(1u, s_->suppl_thread) << "the connection will reach the supplicant";

  // Adaptive FT turns a PSK BSS into FT-PSK.
  g_start = {};
  s_->rsn_cur.akm = 0x2;
  wlan_mlme_session_set_caps(s_.get(), (1u << 4) | (1u << 7));
  EXPECT_EQ(0u, wlan_mlme_supp_connect(s_.get()));
  EXPECT_EQ(0x40u, g_start.ft.akm);

  // A session for the peer already exists: 255 from the supplicant is 9.
  g_start = {};
  g_start.rc = 255;
  // The earlier successful starts set it to 1; cleared so that the check below shows the failed
  // start did not set it.
  s_->suppl_thread = 0;
  EXPECT_EQ(9u, wlan_mlme_supp_connect(s_.get()));
  EXPECT_EQ(1u, g_start.calls);
  EXPECT_EQ(0u, s_->suppl_thread) << "no supplicant to tell";

  // Neither the candidate nor the vdev has a peer object: refused unasked.
  g_start = {};
  // Removes the only peer the start could fall back on. The call count of 0 shows the refusal
  // comes before the supplicant is asked.
  vdev_.bss_peer = nullptr;
  EXPECT_EQ(9u, wlan_mlme_supp_connect(s_.get()));
  EXPECT_EQ(0u, g_start.calls);
}

TEST_F(MlmeSupplStart, CckmStartWithTheOwnElementTimestampAndKeys) {
  s_->rsn_cur.akm = 0x4000;
  g_params[12] = 0x400;
  s_->rsn_cur.kind = WLAN_RSN_KIND_RSN;
  const uint8_t ap_rsn[] = {48, 18, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4,
                            1, 0, 0x00, 0x40, 0x96, 0x00};
  std::memcpy(s_->rsn_cur.rsn_raw, ap_rsn, sizeof ap_rsn);
  s_->rsn_cur.rsn_raw_len = sizeof ap_rsn;
  wlan_mlme_cfg& c = ctx_->cfg;
  for (int i = 0; i < 16; ++i) c.krk[i] = (uint8_t)(0x10 + i);
  for (int i = 0; i < 32; ++i) c.btk[i] = (uint8_t)(0x80 + i);
  s_->tsf_hi = 0x1;
  s_->tsf_lo = 0x10000000;
  // With the virtual clock, time between the sample and the start moves only by the 1500 us
  // advanced below, so the timestamp can be compared exactly.
  sim::clock_set_mode(sim::ClockMode::Virtual);
  ASSERT_TRUE(test_boot::os_boot());
  // Marks when the TSF above was sampled. The start adds the time since then to (tsf_hi << 32) +
  // tsf_lo, here 0x110000000 + 1500.
  s_->tsf_local_us = cmnos_get_time_us();
  sim::clock_advance_us(1500);
  wlan_mlme_session_set_caps(s_.get(), 1u << 5);
  EXPECT_EQ(0u, wlan_mlme_supp_connect(s_.get()));
  ASSERT_EQ(1u, g_start.calls);
  const suppl_cckm_req& r = g_start.cckm;
  EXPECT_EQ(2u, r.protocol) << "RSN";
  EXPECT_EQ(0x4000u, r.akm);
  EXPECT_EQ(0x10u, r.pairwise_cipher);
  EXPECT_EQ(0x110000000ull + 1500, r.timestamp) << "the sampled TSF plus the 1500 us since";
  EXPECT_EQ(0, std::memcmp(r.bssid, kAp, 6));
  EXPECT_EQ(std::vector<uint8_t>(c.krk, c.krk + 16), g_start.krk);
  EXPECT_EQ(std::vector<uint8_t>(c.btk, c.btk + 32), g_start.btk);
  EXPECT_EQ(std::vector<uint8_t>(ap_rsn, ap_rsn + sizeof ap_rsn), g_start.ap_rsn);
  EXPECT_EQ(nullptr, r.ap_wpa_ie);
  // The own element: RSN, CCMP group and pairwise, the CCKM AKM 00-40-96:0.
  ASSERT_GE(g_start.own_ie.size(), 20u);
  EXPECT_EQ(48, g_start.own_ie[0]);
  EXPECT_EQ(g_start.own_ie.size(), (size_t)g_start.own_ie[1] + 2);
  // Bytes 2 to 19, from the version to the AKM, are compared; whatever follows them is covered
  // only by the length check above.
  EXPECT_EQ((std::vector<uint8_t>{1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x40, 0x96, 0x00}),
            std::vector<uint8_t>(g_start.own_ie.begin() + 2, g_start.own_ie.begin() + 20));
  // Compares addresses, not contents: the request must point into the session's own buffer.
  EXPECT_EQ(s_->cckm_own_ie, r.own_ie) << "kept with the session until the response";

  // GCMP-256 does not fit the request's cipher bytes: refused unasked.
  g_start = {};
  // The host mask is changed along with the BSS cipher so that 0x100 is really chosen. The refusal
  // then comes from its size, as 0x100 needs nine bits.
  s_->rsn_cur.pairwise = 0x100;
  g_params[13] = 0x100;
  EXPECT_EQ(9u, wlan_mlme_supp_connect(s_.get()));
  EXPECT_EQ(0u, g_start.calls);
}

TEST_F(MlmeSupplStart, FilsStartThroughTheSupplicantsRecord) {
  wlan_conn_suppl_ops ops;
  ops.fils_start = fake_init_fils;
  const wlan_conn_suppl_ops* saved = g_wlan_conn_suppl_ops;
  wlan_conn_suppl_register(&ops);
  // Both AKMs are offered; the mode 0x10000 below picks the FILS one.
  s_->rsn_cur.akm = 0x40000 | 0x2;  // FILS SHA-256 and PSK
  // Together with group_mgmt and the host's slot 30 this yields a management cipher; in the FT
  // test, without them, it is 0.
  s_->rsn_cur.caps = 0x80;
  s_->rsn_cur.group_mgmt = 0x20;
  g_params[12] = 0x10000;
  g_params[30] = 0x10;
  wlan_mlme_session_set_caps(s_.get(), (1u << 6) | (1u << 7));
  EXPECT_EQ(0u, wlan_mlme_supp_connect(s_.get()));
  ASSERT_EQ(1u, g_start.calls);
  const wlan_conn_fils_start_req& r = g_start.fils;
  EXPECT_EQ(0x40000u, r.akm) << "FILS SHA-256; adaptive FT plays no part";
  EXPECT_EQ(0x10u, r.pairwise_cipher);
  EXPECT_EQ(0x10u, r.group_cipher);
  EXPECT_EQ(0x20u, r.group_mgmt_cipher) << "BIP-CMAC-128 of an MFP-capable BSS";
  EXPECT_EQ(0, std::memcmp(r.peer_addr, kAp, 6));
  EXPECT_EQ(&vdev_, r.vdev);
  EXPECT_EQ(&own_peer_, r.peer);
  EXPECT_EQ((std::vector<uint8_t>{'r', 'o', 'a', 'm'}), g_start.ssid);
  // The supplicant's 9 comes back as it is.
  g_start.rc = 9;
  EXPECT_EQ(9u, wlan_mlme_supp_connect(s_.get()));
  // ops is local to this test, so the previous record has to be put back before it goes out of
  // scope.
  wlan_conn_suppl_register(saved);
}

}  // namespace

// The MLME's thread message 52 on a small device (no threads run, so every
// post is handled in place): the connection status machine with its
// hand-off statuses, wake-on-WLAN rules and host synchronisations; key
// records turned into install-key commands run through the device's
// handler record, with status 6 once both keys are in; key material; the
// refusals of malformed messages.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/interim.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_msg.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_mlme_cmd_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "hostif/wmi/wmi_wire.h"

namespace {

using Mac = std::array<uint8_t, 6>;
// The addresses reappear in the commands as little-endian words: kAp is 0x0000aa02 followed by
// 0x0100. The fixture makes a session for kAp and none for kOther, which serves as the unknown
// peer.
const Mac kOwn = {0x02, 0x00, 0x00, 0x00, 0x01, 0x01};
const Mac kAp = {0x02, 0xaa, 0, 0, 0, 1};
const Mac kOther = {0x02, 0xaa, 0, 0, 0, 9};

// The top byte is cast before its shift because a promoted int shifted by 24 could run into the
// sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// An install-key command as the device's handler received it.
struct KeyCmd {
  uint32_t cmd = 0;
  std::vector<uint32_t> words;  // the fixed parameters, word 0 the TLV header
  std::vector<uint8_t> key;
};
// What the stub handlers below recorded. They are plain functions without a context argument for
// the test, so the record is a global that SetUp empties before each test.
struct Seen {
  std::vector<uint32_t> ho;
  std::vector<uint32_t> fail;
  std::vector<uint32_t> akm;
  std::vector<uint32_t> wake_reasons;
  std::vector<KeyCmd> cmds;
  uint32_t authmode = 0;
  uint8_t asleep = 0;
};
Seen g;

// Parameter 12 is the authentication mode the status cases vary; other ids read as 0.
uint32_t get_param(const wlan_roam_vdev*, uint32_t id) { return id == 12 ? g.authmode : 0; }
void ho(wlan_roam_vdev*, uint32_t s) { g.ho.push_back(s); }
void fail_reason(wlan_roam_vdev*, uint32_t r) { g.fail.push_back(r); }
void akm(wlan_roam_vdev*, uint32_t c) { g.akm.push_back(c); }
uint8_t wow_state(wlan_dev*) { return g.asleep; }
void wake(uint32_t, uint32_t reason, uint32_t) { g.wake_reasons.push_back(reason); }
// Copies the command while the handler runs, so the tests don't depend on how long the sender's
// buffers live. Entry 0 is the fixed structure, entry 1 the key bytes; a null entry 1 leaves the
// key empty.
void vdev_cmd(uint32_t id, void* tlvs, uint32_t) {
  KeyCmd c;
  c.cmd = id;
  const auto* e = static_cast<const wmitlv_array_entry*>(tlvs);
  const auto* f = static_cast<const uint8_t*>(e[0].ptr);
  // The header's low 16 bits give the length in bytes without the header itself, hence the extra
  // word: a length of 100 gives 100 / 4 + 1 = 26 words.
  const uint32_t words = (le32(f) & 0xffff) / 4 + 1;
  for (uint32_t i = 0; i < words; ++i) c.words.push_back(le32(f + 4 * i));
  if (const auto* k = static_cast<const uint8_t*>(e[1].ptr)) c.key.assign(k, k + e[1].count);
  g.cmds.push_back(c);
}

wlan_conn_roam_ops RoamOps() {
  wlan_conn_roam_ops o;
  o.get_param = get_param;
  o.ho_update_status = ho;
  o.set_fail_reason = fail_reason;
  o.set_akm_type = akm;
  return o;
}
const wlan_conn_roam_ops kRoam = RoamOps();
const wlan_conn_offld_ops kOffld = {wow_state, wake};
// Peer and device-wide commands: the fixed words, and an id array's words.
void word_cmd(uint32_t id, void* tlvs, uint32_t) {
  KeyCmd c;
  c.cmd = id;
  const auto* e = static_cast<const wmitlv_array_entry*>(tlvs);
  const auto* f = static_cast<const uint8_t*>(e[0].ptr);
  const uint32_t words = (le32(f) & 0xffff) / 4 + 1;
  for (uint32_t i = 0; i < words; ++i) c.words.push_back(le32(f + 4 * i));
  // Here the entry's count is a number of 32-bit ids, not of bytes as for a key. Each id is cut to
  // its low byte to fit the key vector, so 300 is recorded as 44.
  if (id == 0x601d && e[1].ptr)
    for (uint32_t i = 0; i < e[1].count; ++i) c.key.push_back((uint8_t)le32(static_cast<const uint8_t*>(e[1].ptr) + 4 * i));
  g.cmds.push_back(c);
}
// The first handler records key bytes; the other two share the plain word recorder.
const wlan_mlme_cmd_ops kCmds = {vdev_cmd, word_cmd, word_cmd};

// A supplicant key record: index, kind, 8-byte counter, cipher bit, key.
std::array<uint8_t, 56> KeyRec(uint32_t index, uint32_t kind, uint64_t rsc, uint32_t cipher, uint8_t len) {
  std::array<uint8_t, 56> r{};
  for (int i = 0; i < 4; ++i) r[i] = (uint8_t)(index >> (8 * i)), r[4 + i] = (uint8_t)(kind >> (8 * i));
  for (int i = 0; i < 8; ++i) r[8 + i] = (uint8_t)(rsc >> (8 * i));
  for (int i = 0; i < 4; ++i) r[16 + i] = (uint8_t)(cipher >> (8 * i));
  r[20] = len;
  // The key starts at byte 21 of 56, so len may be at most 35 here; the oversize test's 33 still
  // fits.
  for (int i = 0; i < len; ++i) r[21 + i] = (uint8_t)(0x30 + i);
  return r;
}

// Builds a device with two vdevs and one session, on vdev 0 with kAp. The tests post to the MLME
// and then compare the session's fields, the stubs' record in g and the diagnostic lines.
class MlmeMsg : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    // Fatal errors are counted instead of ending the run, which lets TearDown assert that none
    // happened.
    sim::fatal_set_test_mode(true);
    test_boot::arenas_setup();
    g = {};
    wlan_conn_roam_register(&kRoam);
    wlan_conn_offld_register(&kOffld);
    wlan_mlme_cmd_register(&kCmds);
    dev = std::make_unique<wlan_dev>();
    // Must come before any field is set, as it wipes the whole device.
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 2;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    ASSERT_EQ(0, wlan_mlme_init(dev.get()));
    v = dev->vdevs[0];
    v->dev = dev.get();
    v->id = 0;
    // The context exists once wlan_mlme_init has run, so this assignment can't move above it.
    v->mlme = dev->mlme;
    std::memcpy(v->mac_addr, kOwn.data(), 6);
    // An opaque non-null handle: the stubs ignore the pointer, and nothing may read it as a real
    // roam context.
    v->roam_ctx = reinterpret_cast<wlan_roam_vdev*>(&roam);
    saved = g_wlan_dev;
    g_wlan_dev = dev.get();
    wlan_mlme_ctx* ctx = dev->mlme;
    s = wlan_mlme_session_alloc(ctx, ctx->session_count, kAp.data());
    ASSERT_NE(nullptr, s);
    s->vdev = v;
    wlan_mlme_session_init(s, kOwn.data(), kAp.data(), 1);
    // Drops the lines logged during set-up, so that a Logged check can't match one of them.
    sim::diag_clear();
  }
  void TearDown() override {
    // The device is destroyed with the fixture after this method, so the global must stop pointing
    // at it now.
    g_wlan_dev = saved;
    wlan_conn_roam_register(nullptr);
    wlan_conn_offld_register(nullptr);
    wlan_mlme_cmd_register(nullptr);
    EXPECT_EQ(0, sim::fatal_count());
  }
  bool Logged(const std::string& needle) { return sim::diag_contains(needle); }
  // The kinds of the host synchronisations asked for since the last diag clear
  // (no frames are laid out here, so none is sent).
  std::vector<uint32_t> SyncKinds() {
    // Reads the number that follows the marker text in each log line. The tests therefore depend
    // on that wording: changing the message makes the list come back empty.
    std::vector<uint32_t> kinds;
    const std::string mark = "host sync of kind ";
    for (const auto& l : sim::diag_lines())
      if (auto at = l.text.find(mark); at != std::string::npos) kinds.push_back(std::stoul(l.text.substr(at + mark.size())));
    return kinds;
  }
  std::unique_ptr<wlan_dev> dev;
  wlan_dev* saved = nullptr;
  wlan_vdev* v = nullptr;
  wlan_mlme_session* s = nullptr;
  uint64_t roam[2] = {};
};

// ---- the connection status ---------------------------------------------------------------

TEST_F(MlmeMsg, StatusMachineWithHandOffsAndHostSync) {
  // Marks a row that expects no synchronisation; the kinds the rows expect are 1 and 2.
  constexpr uint32_t kNone = 0xff;
  const struct {
    const char* name;
    uint32_t state, caps, authmode;
    uint8_t fw_keys, asleep, host_synced;
    uint32_t status;
    // State after the status. It is not simply the status: 4 leaves the state alone, and 6 leaves
    // it at 3 when the host is already synchronised.
    uint32_t want_state;
    // Hand-off statuses in order. A lost connection reports 6 when it had reached state 6 and 5
    // when it was still in state 2; status 6 reports 0.
    std::vector<uint32_t> want_ho;
    uint32_t want_sync;     // kind of the host synchronisation, kNone without one
    bool want_notify;       // the supplicant's connect notification
    // Reason 24 is expected when the sleep state is 1. State 2 gives neither a wake nor a
    // synchronisation.
    std::vector<uint32_t> want_wake;
  } cases[] = {
      {"AuthThenPhase2", 1, 0, 0, 0, 0, 0, 2, 2, {}, kNone, false, {}},
      {"Repeat3Ignored", 3, 0, 0, 0, 0, 0, 3, 3, {}, kNone, false, {}},
      {"Open3NotifiesSupplicant", 2, 0, 0, 0, 0, 0, 3, 3, {}, kNone, true, {}},
      {"Sae3SyncsKind1", 2, WLAN_MLME_CAP_SAE, 0, 0, 0, 0, 3, 3, {}, 1, false, {}},
      {"Sae3HostAsleepWakes", 2, WLAN_MLME_CAP_SAE, 0, 0, 1, 0, 3, 3, {}, kNone, false, {24}},
      {"Sae3HostAsleep2NoWake", 2, WLAN_MLME_CAP_SAE, 0, 0, 2, 0, 3, 3, {}, kNone, false, {}},
      {"FwKeys3HandOff2", 2, 0, 0, 1, 0, 0, 3, 3, {2}, 1, false, {}},
      {"Keys4Dot1xInState3", 3, 0, 0x8, 0, 0, 0, 4, 3, {2}, 1, false, {}},
      {"Keys4Dot1xNotIn3", 2, 0, 0x10, 0, 0, 0, 4, 2, {}, kNone, false, {}},
      {"Keys4PskChangesNothing", 3, 0, 0x4, 0, 0, 0, 4, 3, {}, kNone, false, {}},
      {"Installed6SyncsKind2", 3, 0, 0, 0, 0, 0, 6, 6, {0}, 2, false, {}},
      {"Installed6WhileAsleep", 3, 0, 0, 0, 1, 0, 6, 6, {0}, kNone, false, {}},
      {"Installed6AlreadySynced", 3, 0, 0, 0, 0, 1, 6, 3, {}, kNone, false, {}},
      {"LostLate8", 6, 0, 0, 0, 0, 0, 8, 8, {6}, kNone, false, {}},
      {"LostEarly7", 2, 0, 0, 0, 0, 0, 7, 7, {5}, kNone, false, {}},
      {"HostSync9", 6, 0, 0, 0, 0, 0, 9, 9, {}, 2, false, {}},
  };
  // The rows share one session, so each one writes its starting state directly instead of relying
  // on the row before. The recorded lists and the log are cleared too, or earlier entries would
  // count again.
  for (const auto& c : cases) {
    g.ho.clear();
    g.wake_reasons.clear();
    g.authmode = c.authmode;
    g.asleep = c.asleep;
    sim::diag_clear();
    s->state = c.state;
    s->phase = 0;
    s->session_flags = c.fw_keys ? WLAN_MLME_SF_KEYS_BY_FW : 0;
    s->host_synced = c.host_synced;
    wlan_mlme_session_set_caps(s, c.caps);
    wlan_mlme_set_stat_mt(v, kAp.data(), c.status);
    EXPECT_EQ(c.want_state, s->state) << c.name;
    EXPECT_EQ(c.want_ho, g.ho) << c.name;
    // A vector is compared, so a second synchronisation in the same row fails as well as a missing
    // one.
    EXPECT_EQ(c.want_sync == kNone ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.want_sync}, SyncKinds())
        << c.name;
    // No supplicant runs here: the notification is tried and logged as such.
    EXPECT_EQ(c.want_notify, Logged("MLME_SUPPL_CONN_INVALID")) << c.name;
    EXPECT_EQ(c.want_wake, g.wake_reasons) << c.name;
  }
}

TEST_F(MlmeMsg, ConnectedReportsCipherAndMboOceOff) {
  s->state = 2;
  s->group_mgmt_cipher = 0x20;
  wlan_mlme_session_set_caps(s, WLAN_MLME_CAP_SAE | WLAN_MLME_CAP_MBO_OCE_OFF);
  wlan_mlme_set_stat_mt(v, kAp.data(), 3);
  // The group management cipher is handed to the roam side exactly once, with the value stored in
  // the session.
  EXPECT_EQ(std::vector<uint32_t>{0x20}, g.akm);
  EXPECT_EQ(1, v->mbo_oce_disabled);
  EXPECT_TRUE(Logged("MLME_SET_STAT CONNECTED rsn_mcastmgmtcipherset=0x20 disable_mbo_oce=1"));
  // Status 6 while host-synchronised only moves the phase.
  s->host_synced = 1;
  wlan_mlme_set_stat_mt(v, kAp.data(), 6);
  EXPECT_EQ(3u, s->state);
  EXPECT_EQ((uint32_t)WLAN_MLME_PH_CONNECTED, s->phase);
}

// Each refusal is checked by its log line and by what did not change: the session's state, the
// fail reasons and the commands.
TEST_F(MlmeMsg, MessagesWithoutSessionOrVdevAreDropped) {
  wlan_mlme_set_stat_mt(v, kOther.data(), 3);
  EXPECT_TRUE(Logged("no session"));
  wlan_mlme_post_fail_reason_mt(v, kAp.data(), 17);
  wlan_mlme_post_fail_reason_mt(v, kOther.data(), 18);
  // Reason 18 was posted for the peer without a session, so 17 must be the single one to arrive.
  EXPECT_EQ(std::vector<uint32_t>{17}, g.fail);
  // Raw messages: an unknown vdev, short messages, an unknown sub-type, a
  // command whose payload runs past its message.
  uint8_t m[64] = {};
  // Byte 0 is the sub-type and byte 4 the vdev id; sub-type 2 then carries the peer address at 5
  // and the status at 12. Vdev 7 doesn't exist on this device of two.
  m[0] = 2;
  m[4] = 7;
  std::memcpy(m + 5, kAp.data(), 6);
  m[12] = 3;
  sim::diag_clear();
  wlan_mlme_thread_msg_handler(nullptr, m, 16);
  EXPECT_TRUE(Logged("without a vdev"));
  // The vdev is now valid, so the length of 15 is what stops the message: 16 was enough to reach
  // the vdev check above.
  m[4] = 0;
  const uint32_t state = s->state;
  wlan_mlme_thread_msg_handler(nullptr, m, 15);
  EXPECT_TRUE(Logged("dropped"));
  EXPECT_EQ(state, s->state);
  wlan_mlme_thread_msg_handler(nullptr, m, 2);
  m[0] = 9;
  wlan_mlme_thread_msg_handler(nullptr, m, 16);
  EXPECT_TRUE(Logged("ignored"));
  // Sub-type 3 carries a command: its id is at byte 8, low byte first, and its payload length at
  // byte 12.
  m[0] = 3;
  m[8] = 0x09, m[9] = 0x50;  // 0x5009
  m[12] = 200;               // payload length beyond the 64 bytes
  wlan_mlme_thread_msg_handler(nullptr, m, sizeof m);
  EXPECT_TRUE(g.cmds.empty());
  EXPECT_TRUE(Logged("beyond its message"));
}

// ---- key records and material ---------------------------------------------------------------

TEST_F(MlmeMsg, GroupThenPairwiseInstallsBothAndReportsSixOnce) {
  // State 3 is where keys are expected; the step to 6 below shows that the second key completed
  // the set.
  s->state = 3;
  const auto grp = KeyRec(1, 1, 0x0102030405060708ull, 0x10, 16);
  const auto ptk = KeyRec(0, 0, 0, 0x10, 16);
  // Kind 2 is neither pairwise (0) nor group (1), and the record must send no command.
  const auto bad = KeyRec(0, 2, 0, 0x10, 16);
  wlan_mlme_post_peer_data_mt(v, kAp.data(), bad.data(), bad.size());
  EXPECT_TRUE(g.cmds.empty());
  wlan_mlme_post_peer_data_mt(v, kAp.data(), grp.data(), grp.size());
  // One kind alone doesn't finish the installation.
  EXPECT_EQ(3u, s->state);
  wlan_mlme_post_peer_data_mt(v, kAp.data(), ptk.data(), ptk.size());
  ASSERT_EQ(2u, g.cmds.size());
  EXPECT_EQ(6u, s->state);
  // Status 6 was raised by the key path itself, with the same effects as a posted one:
  // synchronisation kind 2 and hand-off status 0.
  EXPECT_EQ(std::vector<uint32_t>{2}, SyncKinds());
  EXPECT_EQ(std::vector<uint32_t>{0}, g.ho);
  const KeyCmd& c = g.cmds[0];
  EXPECT_EQ(0x5009u, c.cmd);
  ASSERT_EQ(26u, c.words.size());
  EXPECT_EQ(0u, c.words[1]);                          // vdev
  EXPECT_EQ(0x0000aa02u, c.words[2]);                 // peer address
  EXPECT_EQ(0x00000100u, c.words[3]);
  EXPECT_EQ(1u, c.words[4]);                          // index
  EXPECT_EQ(1u, c.words[5]);                          // group flag
  EXPECT_EQ(4u, c.words[6]);                          // CCMP
  // The low half of the record's 0x0102030405060708.
  EXPECT_EQ(0x05060708u, c.words[7]);                 // 32-bit counter
  EXPECT_EQ(16u, c.words[21]);
  EXPECT_EQ(0u, c.words[22]);
  EXPECT_EQ(16u, c.key.size());
  EXPECT_EQ(0x30, c.key[0]);
  // A later record of a kind already in reports nothing more.
  wlan_mlme_post_peer_data_mt(v, kAp.data(), ptk.data(), ptk.size());
  EXPECT_EQ(std::vector<uint32_t>{2}, SyncKinds());
}

// TKIP has 8-byte MIC lengths in words 22 and 23, the other ciphers 0. A BIP group key keeps 16
// bits of the counter, 0x0708, while the same cipher as a pairwise key keeps 32.
TEST_F(MlmeMsg, InstallKeyCipherCodesAndCounters) {
  const struct {
    const char* name;
    uint32_t kind, cipher;
    uint8_t len;
    uint32_t want_code, want_rsc, want_mic;
  } cases[] = {
      {"TkipPairwise", 0, 0x8, 32, 2, 0x05060708, 8},
      {"Wep104", 1, 0x4, 13, 1, 0x05060708, 0},
      {"Gcmp256", 0, 0x100, 32, 9, 0x05060708, 0},
      {"BipCmacGroup16Bit", 1, 0x20, 16, 7, 0x0708, 0},
      {"BipGmac256Group16Bit", 1, 0x1000, 32, 15, 0x0708, 0},
      {"BipCmacPairwise32Bit", 0, 0x20, 16, 7, 0x05060708, 0},
  };
  for (const auto& c : cases) {
    g.cmds.clear();
    // Forgets the kinds already installed. Otherwise the first two rows, one pairwise and one
    // group, would complete the set and later rows would start from that.
    s->key_install_bits = 0;
    const auto r = KeyRec(c.kind, c.kind, 0x0102030405060708ull, c.cipher, c.len);
    wlan_mlme_post_peer_data_mt(v, kAp.data(), r.data(), r.size());
    ASSERT_EQ(1u, g.cmds.size()) << c.name;
    EXPECT_EQ(c.want_code, g.cmds[0].words[6]) << c.name;
    EXPECT_EQ(c.want_rsc, g.cmds[0].words[7]) << c.name;
    EXPECT_EQ(c.want_mic, g.cmds[0].words[22]) << c.name;
    EXPECT_EQ(c.want_mic, g.cmds[0].words[23]) << c.name;
    EXPECT_EQ(c.len, g.cmds[0].key.size()) << c.name;
  }
  // A cipher bit with no WMI number, or a key beyond 32 bytes: refused.
  g.cmds.clear();
  auto r = KeyRec(0, 0, 0, 0x3, 16);
  wlan_mlme_post_peer_data_mt(v, kAp.data(), r.data(), r.size());
  // The record has room for 33 bytes (21 + 33 = 54 of 56), so the refusal comes from the key
  // length and not from the record's size.
  r = KeyRec(0, 0, 0, 0x10, 33);
  wlan_mlme_post_peer_data_mt(v, kAp.data(), r.data(), r.size());
  EXPECT_TRUE(g.cmds.empty());
}

TEST_F(MlmeMsg, KeyMaterialStoredAndOversizeRefused) {
  uint8_t kck[24], kek[64], replay[8];
  for (int i = 0; i < 24; ++i) kck[i] = (uint8_t)(0x10 + i);
  for (int i = 0; i < 64; ++i) kek[i] = (uint8_t)(0x80 + i);
  for (int i = 0; i < 8; ++i) replay[i] = (uint8_t)(i + 1);
  wlan_mlme_store_key_matarial_mt(v, kAp.data(), kck, 16, kek, 16, replay);
  EXPECT_EQ(1, s->key_valid);
  EXPECT_EQ(16, s->kck_len);
  EXPECT_EQ(16, s->kek_len);
  EXPECT_EQ(0, std::memcmp(s->kck, kck, 16));
  EXPECT_EQ(0, std::memcmp(s->kek, kek, 16));
  EXPECT_EQ(0, std::memcmp(s->replay, replay, 8));
  // 24 and 64 bytes are the largest lengths accepted, and they replace the shorter material stored
  // before.
  wlan_mlme_store_key_matarial_mt(v, kAp.data(), kck, 24, kek, 64, replay);
  EXPECT_EQ(24, s->kck_len);
  EXPECT_EQ(64, s->kek_len);
  // Each of these calls has one length a byte too long and one that is valid. The whole call must
  // be refused, so neither stored length may change to 16. The local arrays end at 24 and 64
  // bytes, so a copy with the refused length would read past them.
  wlan_mlme_store_key_matarial_mt(v, kAp.data(), kck, 25, kek, 16, replay);
  wlan_mlme_store_key_matarial_mt(v, kAp.data(), kck, 16, kek, 65, replay);
  EXPECT_EQ(24, s->kck_len);
  EXPECT_EQ(64, s->kek_len);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(MlmeMsg, GtkOffloadAndPeerUnmapCommands) {
  uint8_t kck[16], kek[16], replay[8];
  for (int i = 0; i < 16; ++i) kck[i] = (uint8_t)(0x10 + i), kek[i] = (uint8_t)(0x80 + i);
  for (int i = 0; i < 8; ++i) replay[i] = (uint8_t)(i + 1);
  // No valid keys yet: nothing is sent.
  wlan_mlme_set_gtk_offload(v, kAp.data(), 1);
  // The request needs key_valid, which storing the material sets.
  EXPECT_TRUE(g.cmds.empty());
  wlan_mlme_store_key_matarial_mt(v, kAp.data(), kck, 16, kek, 16, replay);
  wlan_mlme_set_gtk_offload(v, kAp.data(), 1);
  wlan_mlme_set_gtk_offload(v, kAp.data(), 0);
  ASSERT_EQ(2u, g.cmds.size());
  const KeyCmd& on = g.cmds[0];
  EXPECT_EQ(0x19001u, on.cmd);
  ASSERT_EQ(25u, on.words.size());
  EXPECT_EQ(0u, on.words[1]);
  // Word 2 tells the requests apart: 0x1000000 for on, 0x2000000 for off.
  EXPECT_EQ(0x1000000u, on.words[2]);
  // KEK bytes 80 81 82 83 read as a little-endian word. The 16-byte KEK fills words 3 to 6 and the
  // KCK words 7 to 10, which puts the replay counter at 11.
  EXPECT_EQ(0x83828180u, on.words[3]);  // KEK
  EXPECT_EQ(0x13121110u, on.words[7]);  // KCK
  EXPECT_EQ(0x05060708u, on.words[11]); // replay counter 01..08 reversed
  EXPECT_EQ(0x01020304u, on.words[12]);
  EXPECT_EQ(0x2000000u, g.cmds[1].words[2]);
  // The unmap response: count and the ids, when the device answers unmaps.
  g.cmds.clear();
  // 300 doesn't fit in a byte, so its recorded form is the cut one compared below.
  const uint16_t ids[3] = {5, 9, 300};
  // The calls returning 18 (responses not enabled) and 4 (no ids) send nothing, as the single
  // recorded command shows.
  EXPECT_EQ(18u, wlan_mlme_peer_unmap_resp(3, ids));
  dev->peer_unmap_resp = 1;
  EXPECT_EQ(4u, wlan_mlme_peer_unmap_resp(0, ids));
  EXPECT_EQ(0u, wlan_mlme_peer_unmap_resp(3, ids));
  ASSERT_EQ(1u, g.cmds.size());
  EXPECT_EQ(0x601du, g.cmds[0].cmd);
  EXPECT_EQ(3u, g.cmds[0].words[1]);
  EXPECT_EQ((std::vector<uint8_t>{5, 9, 300 & 0xff}), g.cmds[0].key);
}

// ---- the vdev's TSPEC slots -----------------------------------------------------------------

// The host's record: add flag, TS info (direction bits 5-6, user priority
// bits 11-13) at 4, nominal MSDU size at 8, medium time at 64.
std::vector<uint8_t> TsReq(bool add, uint8_t dir, uint8_t up, uint16_t nominal, size_t len = 66) {
  // A record shorter than 66 bytes gets only the fields that fit, so the short case can be built
  // without writing past the vector.
  std::vector<uint8_t> r(len, 0);
  r[0] = add ? 1 : 0;
  // User priority 6 gives 6 << 3 = 0x30 in the second byte, which is bits 11 to 13 of the
  // little-endian TS info.
  if (len > 6) r[4] = (uint8_t)(dir << 5), r[5] = (uint8_t)(up << 3);
  if (len > 9) r[8] = (uint8_t)nominal, r[9] = (uint8_t)(nominal >> 8);
  if (len > 65) r[64] = 0x64;
  return r;
}
// A slot's present flag, direction, user priority and nominal size.
struct SlotView {
  uint8_t present, dir, up;
  uint16_t nominal;
  // Lets EXPECT_EQ compare whole slots, member by member.
  bool operator==(const SlotView&) const = default;
};
SlotView View(const wlan_vdev* v, int i) {
  const uint8_t* sl = v->wmmac_ts[i];
  // The slot holds TS info from byte 9 and the nominal size from byte 12, not at the request's
  // offsets.
  const uint32_t info = sl[9] | sl[10] << 8;
  return {sl[0], (uint8_t)(info >> 5 & 3), (uint8_t)(info >> 11 & 7), (uint16_t)(sl[12] | sl[13] << 8)};
}

TEST_F(MlmeMsg, TspecSlotsByDirectionAccessCategoryAndPriority) {
  const struct {
    const char* name;
    std::vector<uint8_t> req;
    uint8_t want_count;
    SlotView want[2];
  } steps[] = {
      {"VoiceDownlink", TsReq(true, 1, 6, 100), 1, {{1, 1, 6, 100}, {0, 0, 0, 0}}},
      {"VoiceUplinkKeepsDownlink", TsReq(true, 0, 6, 200), 2, {{1, 1, 6, 100}, {1, 0, 6, 200}}},
      {"VoiceBothReplacesOnlyDownlink", TsReq(true, 3, 7, 300), 2, {{1, 3, 7, 300}, {1, 0, 6, 200}}},
      {"ThirdAddReplacesLowestPriority", TsReq(true, 1, 4, 400), 2, {{1, 3, 7, 300}, {1, 1, 4, 400}}},
      {"DeleteOtherDirectionNoChange", TsReq(false, 0, 5, 0), 2, {{1, 3, 7, 300}, {1, 1, 4, 400}}},
      {"DeleteOtherCategoryNoChange", TsReq(false, 1, 0, 0), 2, {{1, 3, 7, 300}, {1, 1, 4, 400}}},
      {"DeleteVideoDownlink", TsReq(false, 1, 5, 0), 1, {{1, 3, 7, 300}, {0, 1, 4, 400}}},
      {"ShortRecordRefused", TsReq(true, 1, 2, 500, 65), 1, {{1, 3, 7, 300}, {0, 1, 4, 400}}},
      {"AddTakesEmptySlot", TsReq(true, 1, 2, 600), 2, {{1, 3, 7, 300}, {1, 1, 2, 600}}},
  };
  // The steps build on each other, so their order matters. An add replaces a slot of the same
  // access category and an overlapping direction, else takes an empty one, else the lower
  // priority: with 7 and 6 in place, the add of priority 4 takes the slot of 6. A delete for
  // priority 5 removes the slot of 4, as both are video, and clears just the present flag among
  // the viewed fields.
  for (const auto& st : steps) {
    wlan_mlme_update_tspec(v, st.req.data(), (uint32_t)st.req.size());
    EXPECT_EQ(st.want_count, v->wmmac_ts_count) << st.name;
    EXPECT_EQ(st.want[0], View(v, 0)) << st.name;
    EXPECT_EQ(st.want[1], View(v, 1)) << st.name;
  }
  // Each add took the next dialog token; the fixed bytes of a filled slot.
  EXPECT_EQ(5, v->wmmac_dialog_token);
  // Five adds were accepted and the tokens count from 0, so the last slot filled holds 4. The
  // refused short record used none.
  EXPECT_EQ(4, v->wmmac_ts[1][3]);
  EXPECT_EQ(1, v->wmmac_ts[1][2]);
  EXPECT_EQ(1, v->wmmac_ts[1][4]);
  EXPECT_EQ(1, v->wmmac_ts[1][8]);
  EXPECT_EQ(0x64, v->wmmac_ts[1][62]);
}

// ---- re-admission of accepted TSPECs ---------------------------------------------------------

TEST_F(MlmeMsg, KeysInstalledReadmitsUplinkTspecsOfFtSession) {
  const struct {
    const char* name;
    uint32_t caps;
    uint8_t dir, up;
    bool want;
  } cases[] = {
      {"FtUplinkVoice", WLAN_MLME_CAP_FT, 0, 6, true},
      {"FtBothVideo", WLAN_MLME_CAP_FT, 3, 4, true},
      {"FtDownlink", WLAN_MLME_CAP_FT, 1, 6, false},
      {"NoFt", 0, 0, 6, false},
  };
  for (const auto& c : cases) {
    g.cmds.clear();
    // The row before left state 6. Both this and host_synced must be reset, because status 6 on a
    // synchronised session moves just the phase.
    s->state = 3;
    s->host_synced = 0;
    wlan_mlme_session_set_caps(s, c.caps);
    std::memset(s->ts_slot, 0, sizeof s->ts_slot);
    // Slot 1 is used rather than 0, so a lookup that stops at the first slot would fail.
    s->ts_slot[1].valid = 1;
    s->ts_slot[1].ts.valid = 1;
    s->ts_slot[1].ts.ts_info[0] = (uint8_t)(c.dir << 5);
    s->ts_slot[1].ts.ts_info[1] = (uint8_t)(c.up << 3);
    s->ts_slot[1].ts.medium_time = 100;
    wlan_mlme_set_stat_mt(v, kAp.data(), 6);
    std::vector<KeyCmd> addts;
    for (const auto& k : g.cmds)
      if (k.cmd == 0x500b) addts.push_back(k);
    // Needs both the FT capability and an uplink part in the direction, so 0 and 3 qualify and 1
    // does not.
    ASSERT_EQ(c.want ? 1u : 0u, addts.size()) << c.name;
    // Without a command there is no element 0 to look at below.
    if (!c.want) continue;
    EXPECT_EQ(0u, addts[0].words[1]) << c.name;
    // The access category, 3 for voice and 2 for video, comes from the user priority.
    EXPECT_EQ(c.up >= 6 ? 3u : 2u, addts[0].words[2]) << c.name;
    // Medium time counts units of 32 microseconds, so 100 becomes 3200.
    EXPECT_EQ(3200u, addts[0].words[3]) << c.name;
  }
}

}  // namespace

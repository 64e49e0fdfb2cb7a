// FT-PSK over the air through the connection engine, driven the way roaming
// drives a candidate's session: the FT authentication (RSN element with
// PMKR0Name, MDE, FTE with the SNonce) and its answer, then the
// reassociation whose FTE MIC the access point checks and whose answer
// carries the wrapped group key; no 4-way handshake. The access point's key
// hierarchy (PMK-R0, PMK-R1, PTK, CMAC MIC, AES key wrap) is rebuilt here on
// OpenSSL from IEEE 802.11.
#if __has_include(<openssl/evp.h>) && defined(WLAN_TEST_OPENSSL)
#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "tests/wlan/crypto/ossl_oracle.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_suppl.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/suppl_auth.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_conn_cfg.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;
using oracle::Bytes;
using oracle::cat;
using oracle::hex;
using oracle::pattern;
namespace sched = sim::hw::mac::sched;
// FtAp scripts the access point, MlmeFt drives the station, and both sides read these constants. A
// key comparison passes only if the supplicant reached the same bytes through its own derivation.
constexpr uint32_t kSta = 0;
const Bytes kStaMac = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x31};
const Bytes kCand = {0x02, 0xca, 0x00, 0x00, 0x00, 0x37};
const Bytes kSsid = {'f', 't', '-', 'n', 'e', 't'};
// In byte order a1 b2. The host block takes it as a little-endian number, so SetUp packs it as
// 0xa1 | 0xb2 << 8 = 0xb2a1, the value the parsed MDE must show later.
const Bytes kMdid = hex("a1b2");
const Bytes kR0kh = {'r', '0', 'k', 'h', '.', 'l', 'a', 'n'};
const Bytes kR1kh = hex("02000000aa01");
const Bytes kPsk = pattern(32, 21), kAnonce = pattern(32, 22), kGtk = pattern(16, 23);
const Bytes kMsk = pattern(48, 24);  // the XXKey of FT over IEEE 802.1X with SHA-384

Bytes str(const char* s) { return Bytes(s, s + std::strlen(s)); }
// The length is cast to one byte, so a body must stay within 255 bytes. The largest one built here
// is the SHA-384 answer's FTE: 90 fixed bytes plus 63 of subelements, 153 in all.
Bytes el(uint8_t id, const Bytes& body) { return cat({{id, (uint8_t)body.size()}, body}); }
Bytes le16(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8)}; }
// The whole element `id` from `ies`, or empty.
Bytes find(const Bytes& ies, size_t from, uint8_t id) {
  // Both bounds are tested before an element is used, so a truncated last element ends the walk
  // instead of being read past the end. `from` has to skip the fixed fields of the frame body, or
  // they would be taken for an id and a length.
  for (size_t at = from; at + 2 <= ies.size() && at + 2 + ies[at + 1] <= ies.size(); at += 2 + ies[at + 1])
    if (ies[at] == id) return Bytes(ies.begin() + at, ies.begin() + at + 2 + ies[at + 1]);
  return {};
}

// The access point's FT-PSK key hierarchy (SHA-256, CCMP).
struct FtAp {
  // Filled in stages: the caller sets snonce from the station's request, derive_r0 gives the R0
  // pair, and derive_ptk needs both of these before it can give the rest.
  Bytes snonce, pmk_r0, r0_name, pmk_r1, r1_name, kck, kek, tk;
  void derive_r0() {
    // SSID and R0KH-ID vary in length and so carry a length byte; the MDID and the address do not.
    // Here that is 1 + 6 + 2 + 1 + 8 + 6 = 24 bytes.
    const Bytes ctx = cat({{(uint8_t)kSsid.size()}, kSsid, kMdid, {(uint8_t)kR0kh.size()}, kR0kh, kStaMac});
    // 384 bits are 48 bytes: the first 32 are PMK-R0, and the last 16 are the salt hashed into
    // PMKR0Name, which is then cut to the 16 bytes of a PMKID.
    const Bytes r0 = oracle::kdf_reference("SHA256", kPsk, "FT-R0", ctx, 384);
    pmk_r0.assign(r0.begin(), r0.begin() + 32);
    r0_name = oracle::digest("SHA256", cat({str("FT-R0N"), Bytes(r0.begin() + 32, r0.end())}));
    r0_name.resize(16);
  }
  // Call after derive_r0 and with snonce set. PMKR1Name chains on r0_name, so an error in the R0
  // stage shows up in both names and in the PTK.
  void derive_ptk() {
    pmk_r1 = oracle::kdf_reference("SHA256", pmk_r0, "FT-R1", cat({kR1kh, kStaMac}), 256);
    r1_name = oracle::digest("SHA256", cat({str("FT-R1N"), r0_name, kR1kh, kStaMac}));
    r1_name.resize(16);
    // The nonces go in as SNonce then ANonce, and the addresses as access point then station; any
    // other order gives a different PTK. The 48 bytes split into KCK 0-15, KEK 16-31 and TK 32-47.
    const Bytes ptk = oracle::kdf_reference("SHA256", pmk_r1, "FT-PTK", cat({snonce, kAnonce, kCand, kStaMac}),
                                            (16 + 16 + 16) * 8);
    kck.assign(ptk.begin(), ptk.begin() + 16);
    kek.assign(ptk.begin() + 16, ptk.begin() + 32);
    tk.assign(ptk.begin() + 32, ptk.end());
  }
  // The PMKID is the only part that varies: PMKR0Name during authentication, PMKR1Name during
  // reassociation. The AKM suite is fixed to 00-0F-AC:4, so the SHA-384 test builds its own
  // element.
  static Bytes rsne(const Bytes& pmkid) {
    return el(48, cat({le16(1), hex("000fac04"), le16(1), hex("000fac04"), le16(1), hex("000fac04"), le16(0), le16(1),
                       pmkid}));
  }
  // The candidate's beacon: CCMP, the FT AKM suite `akm`, no PMKID.
  static Bytes rsne_bss(uint8_t akm) {
    return el(48, cat({le16(1), hex("000fac04"), le16(1), hex("000fac04"), le16(1), hex("000fac"), {akm}, le16(0)}));
  }
  // The capability byte is 0x01 here, while the station's MDE is expected with 0x00, so the two
  // elements are not interchangeable in comparisons.
  static Bytes mde() { return el(54, cat({kMdid, {0x01}})); }
  // The MIC defaults to 16 zero bytes. That form serves the authentication answer and is also the
  // input over which the reassociation MIC is computed.
  Bytes fte(uint8_t count, const Bytes& subs, const Bytes& mic = Bytes(16, 0)) const {
    return el(55, cat({{0, count}, mic, kAnonce, snonce, subs}));
  }
  // `ft` must be the whole element with its MIC field zeroed. `seq` separates the directions: 5
  // for the station's request, 6 for the access point's answer, so a MIC from one does not verify
  // in the other.
  Bytes mic(uint8_t seq, const Bytes& rsn, const Bytes& md, const Bytes& ft) const {
    return oracle::cmac(kck, cat({kStaMac, kCand, {seq}, rsn, md, ft}));
  }
};

// The call count is kept beside the status because a status of 0 alone would look the same whether
// the callback ran or not.
struct Rsp {
  uint32_t calls = 0;
  uint32_t status = 0;
};
// The callbacks are registered with a null context, so their results land in these globals. SetUp
// clears both, and a test that expects a second outcome has to clear its record first.
Rsp g_auth, g_re;
uint32_t g_seq_status = 99;
void on_seq(void*, uint32_t status) { g_seq_status = status; }
void on_auth(const uint16_t*, void*, uint32_t code) {
  ++g_auth.calls;
  g_auth.status = code;
}
void on_reassoc(const wlan_mlme_reassoc_result* r, void*) {
  ++g_re.calls;
  g_re.status = r->status;
}

class MlmeFt : public E2EWmi {
 public:
  void SetUp() override {
    // The order matters from here on: boot and WMI come before the vdev, the vdev before its
    // profile and configuration, and these before the candidate's session, whose FT capability is
    // checked against them.
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(host::wmi::BringupOptions{}));
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac.data()));
    VdevStart st;
    st.chan.mhz = st.chan.band_center1 = 5180;
    (void)Cmd(build_vdev_start(kSta, st));
    ASSERT_TRUE(vdev(kSta));
    (void)Cmd(build_vdev_set_param(kSta, 58, 1));
    RoamApProfile prof;
    prof.auth = sha384_ ? 24 : 14;  // FT over IEEE 802.1X with SHA-384, or FT-PSK
    prof.ucast = prof.mcast = 4;  // CCMP
    (void)Cmd(build_roam_ap_profile(kSta, prof));
    // The host's FT key material (XXKey = PSK or MSK half, R0KH-ID, MDID) in
    // the connection configuration roaming hands over.
    ConnCfgBlocks b;
    b.ft = build_conn_ft_block((uint16_t)(kMdid[0] | kMdid[1] << 8), kR0kh, sha384_ ? kMsk : kPsk);
    // The record only holds pointers into `b`, so `b` has to live until the call below has
    // returned. Only the connection and FT slots are filled.
    const wlan_mlme_cfg_rec rec = {b.conn.data(), nullptr, b.ft.data(), nullptr, nullptr};
    // Results start at a value that is not success, here -1 and elsewhere 99, so a call that never
    // ran on the firmware thread fails the assertion.
    int cfg_rc = -1;
    RunOn(WLAN_THREAD_RT, [&] { cfg_rc = _wlan_mlme_init_cfg(vdev(kSta), &rec); });
    ASSERT_EQ(0, cfg_rc);
    g_auth = g_re = {};
    // A 24-byte management header and 12 fixed bytes: timestamp, beacon interval (100, at offset
    // 8) and capabilities. 0x50 is the frame control byte of a probe response, and addresses 2 and
    // 3 both name the candidate.
    Bytes f(24 + 12, 0);
    f[0] = 0x50;
    std::memcpy(&f[10], kCand.data(), 6);
    std::memcpy(&f[16], kCand.data(), 6);
    f[24 + 8] = 100;
    f = cat({f, el(0, kSsid), {1, 2, 0x8c, 0x98}, FtAp::rsne_bss(sha384_ ? 13 : 4), FtAp::mde()});
    const wlan_mlme_chan ch = {5180, 5180, 0, 0, 0, {0, 0}};
    wlan_mlme_roam_cand c = {};
    c.peer = kCand.data();
    c.chan = &ch;
    // Taken only after the elements were appended, because cat produced a new buffer; a pointer
    // from before that would dangle.
    c.frame = f.data();
    c.frame_len = (uint32_t)f.size();
    c.smps = 8;
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_roam_create_session(vdev(kSta), &c); });
    ASSERT_EQ(0u, rc);
    wlan_mlme_session* s = Session();
    ASSERT_TRUE(wlan_mlme_session_caps(s) & WLAN_MLME_CAP_FT) << "FT from the configuration";
    s->auth_fixed[0] = 2;  // fast BSS transition
    // The connection's supplicant start builds the FT start from the
    // configuration, roaming's profile and the candidate's RSN element.
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_supp_connect(s); });
    ASSERT_EQ(0u, rc);
    // The supplicant's session for the candidate is looked up once the connect has succeeded. The
    // tests read the TK and GTK straight from it.
    supp_ = suppl_session_find(suppl_ctx_get(), kCand.data());
    ASSERT_NE(nullptr, supp_);
  }
  static wlan_mlme_session* Session() {
    // Looked up on each call rather than cached, so a test sees the entry the context holds at
    // that moment.
    wlan_mlme_ctx* ctx = g_wlan_dev->mlme;
    return wlan_mlme_session_find(g_wlan_dev->vdevs[kSta], kCand.data(), ctx, ctx->session_count);
  }
  static std::vector<Bytes> Sent(uint8_t subtype) {
    std::vector<Bytes> out;
    // Goes through everything the scheduler returns, not just what is new since the last call. A
    // count of 1 therefore also says that no second frame of that subtype went to the candidate.
    for (const auto& pp : sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (f && f->type == ieee80211::Type::Mgmt && f->subtype == subtype && f->addrs.size() >= 3 &&
            std::memcmp(f->addrs[0].data(), kCand.data(), 6) == 0)
          out.push_back(Bytes(m.frame.begin(), m.frame.end()));
      }
    return out;
  }
  // Hands the frame to the receive handler directly, without the modelled air. `fc0` is the whole
  // first frame control byte (0xb0, 0x30), whereas Sent takes the bare subtype (0xb, 0x2). The
  // four zero bytes at the end take the place of the FCS.
  static int Deliver(uint8_t fc0, const Bytes& body) {
    Bytes f(24, 0);
    f[0] = fc0;
    std::memcpy(&f[4], kStaMac.data(), 6);
    std::memcpy(&f[10], kCand.data(), 6);
    std::memcpy(&f[16], kCand.data(), 6);
    f = cat({f, body, Bytes(4, 0)});
    int consumed = -1;
    RunOn(WLAN_THREAD_RT,
          [&] { consumed = wlan_mlme_mgmt_rx_handler(g_wlan_dev->mlme, f.data(), (uint32_t)f.size(), 5180, 50); });
    return consumed;
  }
  // The FT authentication and the reassociation whose answer brings the
  // group key; `ap` ends with the access point's keys, `rft` the answer's FTE.
  void Transition(FtAp& ap, Bytes* rft_out = nullptr) {
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_auth_start(vdev(kSta), kCand.data(), on_auth, nullptr); });
    ASSERT_EQ(0u, rc);
    // The frame leaves in simulated time, so the clock has to move before Sent can find it.
    sim::clock_advance_us(2000);
    auto auth = Sent(0xb);
    ASSERT_EQ(1u, auth.size());
    // Without the 24-byte header the body opens with algorithm, transaction and status, two bytes
    // each, which is why the element searches below start at 6.
    const Bytes ab(auth[0].begin() + 24, auth[0].end());
    EXPECT_EQ(2, ab[0] | ab[1] << 8) << "fast BSS transition";
    const auto af = ieee80211::decode(auth[0]);
    ASSERT_TRUE(af);
    ASSERT_NE(nullptr, af->element(55));
    const auto fte = ieee80211::parse_fte(af->element(55)->body);
    ASSERT_TRUE(fte) << "FTE: control, MIC, ANonce, SNonce, R0KH-ID";
    EXPECT_EQ(kR0kh, fte->r0kh_id);
    EXPECT_TRUE(fte->r1kh_id.empty());
    EXPECT_EQ(Bytes(16, 0), fte->mic) << "no MIC in the authentication";
    ASSERT_NE(nullptr, af->element(54));
    const auto mde = ieee80211::parse_mde(af->element(54)->body);
    ASSERT_TRUE(mde);
    EXPECT_EQ(0xb2a1, mde->mdid);
    // The station chooses the SNonce, so the access point learns it here. PMKR0Name does not
    // depend on a nonce and can be checked at once; the PTK has to wait until the station has the
    // ANonce and R1KH-ID from the answer.
    ap.snonce = fte->snonce;
    ap.derive_r0();
    EXPECT_EQ(FtAp::rsne(ap.r0_name), find(ab, 6, 48)) << "PMKID = PMKR0Name";
    EXPECT_EQ(el(54, cat({kMdid, {0x00}})), find(ab, 6, 54)) << "the station's own FT capability";

    // Algorithm 2, transaction 2, status 0. The FTE has element count 0 and a zero MIC, since
    // there is no shared KCK yet; subelement 1 brings the R1KH-ID and 3 the R0KH-ID.
    ASSERT_EQ(1, Deliver(0xb0, cat({{2, 0, 2, 0, 0, 0}, FtAp::rsne(ap.r0_name), FtAp::mde(),
                                    ap.fte(0, cat({el(1, kR1kh), el(3, kR0kh)}))})));
    ASSERT_EQ(1u, g_auth.calls);
    ASSERT_EQ(0u, g_auth.status);
    ap.derive_ptk();
    EXPECT_EQ(ap.tk, Bytes(supp_->tk, supp_->tk + 16)) << "the pairwise key the access point derives";

    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_reassoc_start(vdev(kSta), kCand.data(), on_reassoc, nullptr, nullptr, 0); });
    ASSERT_EQ(0u, rc);
    sim::clock_advance_us(2000);
    auto req = Sent(0x2);
    ASSERT_EQ(1u, req.size());
    const Bytes rb(req[0].begin() + 24, req[0].end());
    // The fixed fields of a reassociation request take 10 bytes: capabilities 2, listen interval 2
    // and the current access point's address 6.
    const Bytes rsn = find(rb, 10, 48), md = find(rb, 10, 54), ft = find(rb, 10, 55);
    EXPECT_EQ(FtAp::rsne(ap.r1_name), rsn) << "PMKID = PMKR1Name";
    const auto rfte = ieee80211::parse_fte(Bytes(ft.begin() + 2, ft.end()));
    ASSERT_TRUE(rfte);
    EXPECT_EQ(kR1kh, rfte->r1kh_id);
    EXPECT_EQ(kAnonce, rfte->anonce);
    EXPECT_EQ(ap.snonce, rfte->snonce);
    Bytes ft0 = ft;
    // The MIC is computed with its own field zeroed. In the whole element it sits at bytes 4-19,
    // after id, length and the two control bytes.
    std::fill(ft0.begin() + 4, ft0.begin() + 20, 0);
    EXPECT_EQ(3, rfte->element_count) << "three elements under the MIC";
    EXPECT_EQ(ap.mic(5, rsn, md, ft0), Bytes(ft.begin() + 4, ft.begin() + 20)) << "the access point checks the MIC";

    // The answer: RSN element, MDE, FTE with the wrapped GTK and the MIC.
    const Bytes wrapped = oracle::cipher(oracle::aes_wrap(16), true, ap.kek, {}, cat({kGtk, {0xdd}, Bytes(7, 0)}), true);
    // The key information is 1, so the group key has identifier 1; the supplicant's gtk_key_id and
    // the later lookup PeerKey(1, 1) depend on it.
    const Bytes gtk_sub = el(2, cat({le16(1), {16}, hex("0102030405060708"), wrapped}));
    const Bytes subs = cat({el(1, kR1kh), gtk_sub, el(3, kR0kh)});
    const Bytes rft0 = ap.fte(3, subs);
    // The MIC covers the same element with a zero MIC field, so `subs` must be identical in both
    // calls. The count 3 stands for the RSN element, MDE and FTE; the rates sent with them are not
    // covered.
    const Bytes rft = ap.fte(3, subs, ap.mic(6, FtAp::rsne(ap.r1_name), FtAp::mde(), rft0));
    // The fixed fields are capabilities 0x0001, status 0 and 0xc005, which is association ID 5
    // with its two top bits set.
    ASSERT_EQ(1, Deliver(0x30, cat({{0x01, 0x00, 0, 0, 0x05, 0xc0}, {1, 2, 0x8c, 0x98}, FtAp::rsne(ap.r1_name),
                                    FtAp::mde(), rft})));
    EXPECT_EQ(1u, g_re.calls);
    EXPECT_EQ(0u, g_re.status);
    EXPECT_EQ((uint32_t)WLAN_MLME_PH_REASSOCIATED, Session()->phase);
    EXPECT_EQ(kGtk, Bytes(supp_->gtk, supp_->gtk + 16));
    EXPECT_EQ(1u, supp_->gtk_key_id);
    if (rft_out) *rft_out = rft;
  }
  // The 16 key bytes of the new peer's key object (index, group), or none.
  static Bytes PeerKey(uint32_t index, uint32_t group) {
    // Finds a key only once the peer has its WAL object, that is after Connect. Every failed
    // lookup returns empty bytes, so a missing key fails the caller's comparison instead of
    // crashing the test.
    wlan_peer* p = wlan_vdev_find_peer(vdev(kSta), kCand.data());
    if (!p || !p->wal || !p->wal->pdev) return {};
    auto* t = static_cast<wal_ast_table*>(p->wal->pdev->ast);
    auto* k = static_cast<const wal_sw_peer_key*>(zn_wal_ast_search_sw_peer_key(t, kCand.data(), index, group, nullptr));
    if (!k) return {};
    const auto* b = reinterpret_cast<const uint8_t*>(&k->hw[4]);
    return Bytes(b, b + 16);
  }
  // Roaming's end of the transition: association (2), the firmware's update
  // of peer and vdev, the connection (3).
  void Connect() {
    RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand.data(), 2); });
    g_seq_status = 99;
    uint32_t rc = 99;
    // The expected return of 1 is not the outcome. That arrives through on_seq once the simulation
    // is idle and the events are pumped, so g_seq_status is set to 99 beforehand.
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_session_host_update(vdev(kSta), kCand.data(), on_seq, nullptr); });
    EXPECT_EQ(1u, rc);
    ASSERT_TRUE(sim::wait_idle());
    wmi->pump();
    ASSERT_EQ(0u, g_seq_status) << "peer and vdev are up";
    (void)wmi->take_events();
    // The events so far were just discarded, so what a test takes after Connect comes from this
    // step on. The test that counts exactly one synchronisation event relies on that.
    RunOn(WLAN_THREAD_RT, [&] { wlan_mlme_set_stat_mt(vdev(kSta), kCand.data(), 3); });
    sim::clock_advance_us(2000);
    ASSERT_TRUE(sim::wait_idle());
    wmi->pump();
  }
  // Must be set before SetUp, which picks the authentication mode (24 or 14), the XXKey and the
  // candidate's AKM suite (13 or 4) from it. Transition does not look at it and works with the
  // SHA-256 hierarchy only.
  bool sha384_ = false;
  suppl_session* supp_ = nullptr;
};

TEST_F(MlmeFt, AuthenticationAndReassociationWithoutAHandshake) {
  FtAp ap;
  Bytes rft;
  ASSERT_NO_FATAL_FAILURE(Transition(ap, &rft));
  uint32_t rc = 99;

  // A reassociation answer whose MIC does not hold fails.
  Session()->phase = WLAN_MLME_PH_REASSOCIATING;
  // Cleared so that the status checked at the end can only come from the second answer, not from
  // the successful one inside Transition.
  g_re = {};
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_reassoc_start(vdev(kSta), kCand.data(), on_reassoc, nullptr, nullptr, 0); });
  Bytes bad = rft;
  // Byte 10 lies inside the MIC field (bytes 4-19), so one bit of the MIC is wrong while
  // everything it covers stays as in the accepted answer.
  bad[10] ^= 1;
  ASSERT_EQ(1, Deliver(0x30, cat({{0x01, 0x00, 0, 0, 0x05, 0xc0}, {1, 2, 0x8c, 0x98}, FtAp::rsne(ap.r1_name),
                                  FtAp::mde(), bad})));
  EXPECT_EQ(0xbeefu, g_re.status);
}

// The transition as roaming finishes it: association reported (2), the
// firmware's update brings up the new peer, the connection (3) reaches the
// supplicant, which commits the FT keys into the peer's key objects without
// a handshake; status 6 follows and the host hears the roam with the FT
// key material in TLV 11.
TEST_F(MlmeFt, KeysReachTheKeyObjectsAndTheHostIsSynchronised) {
  FtAp ap;
  ASSERT_NO_FATAL_FAILURE(Transition(ap));
  ASSERT_EQ(1u, Session()->suppl_thread) << "the supplicant hears the connection";
  // Set before Connect, so that a commit during the transition itself would be missed by the
  // count; the count of 1 below belongs to the connection step.
  sim::diag_watch("of the fast transition committed");
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_EQ(1u, sim::diag_watch_count()) << "pairwise and group, at the connection";
  EXPECT_EQ(ap.tk, PeerKey(0, 0)) << "the pairwise key the access point derived";
  EXPECT_EQ(kGtk, PeerKey(1, 1)) << "the group key of the reassociation answer";
  EXPECT_EQ(9u, Session()->state) << "keys installed (6), then the host synchronised";

  std::vector<wmi_host::Event> sync;
  for (auto& e : wmi->take_events())
    if (e.id == WMI_ROAM_SYNCH_EVENTID_HOST) sync.push_back(e);
  ASSERT_EQ(1u, sync.size());
  std::string why;
  auto r = parse_roam_synch(sync[0], &why);
  ASSERT_TRUE(r) << why;
  EXPECT_EQ(2u, r->kind) << "sent when the keys are done";
  EXPECT_EQ(0, std::memcmp(r->bssid, kCand.data(), 6));
  ASSERT_TRUE(r->pmk) << "TLV 11";
  // The host gets back the XXKey it configured, here the PSK, and not a derived PMK-R0 or PMK-R1.
  EXPECT_EQ(kPsk, r->pmk_bytes) << "the FT key material";
  EXPECT_EQ(16u, r->pmkid.size());
  EXPECT_FALSE(r->fils);
  ExpectClean();
}

// FT over IEEE 802.1X with SHA-384 (AKM 00-0F-AC:13): the 48-byte XXKey,
// KDF-SHA-384 for PMK-R0, PMK-R1 and the PTK (KCK 24, KEK 32), the 24-byte
// FTE MIC by HMAC-SHA-384, the group key wrapped under the 32-byte KEK.
class MlmeFt384 : public MlmeFt {
 public:
  // The constructor runs before SetUp, which is early enough for the flag to take effect.
  MlmeFt384() { sha384_ = true; }
};

TEST_F(MlmeFt384, TransitionWithA24ByteMicAndKeysAtTheConnection) {
  // PMKR0Name and PMKR1Name are cut to 16 bytes with SHA-384 as well, because they travel in the
  // PMKID field.
  auto h384 = [](const Bytes& m) {
    Bytes d = oracle::digest("SHA384", m);
    d.resize(16);
    return d;
  };
  // Differs from FtAp::rsne only in the AKM suite, 0d instead of 04.
  auto rsne = [](const Bytes& pmkid) {
    return el(48, cat({le16(1), hex("000fac04"), le16(1), hex("000fac04"), le16(1), hex("000fac0d"), le16(0), le16(1),
                       pmkid}));
  };
  uint32_t rc = 99;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_auth_start(vdev(kSta), kCand.data(), on_auth, nullptr); });
  ASSERT_EQ(0u, rc);
  sim::clock_advance_us(2000);
  auto auth = Sent(0xb);
  ASSERT_EQ(1u, auth.size());
  const Bytes ab(auth[0].begin() + 24, auth[0].end());
  const Bytes afte = find(ab, 6, 55);
  ASSERT_FALSE(afte.empty());
  // The MIC length has to be passed in. Read with a 16-byte MIC, the nonces and subelements would
  // all be taken 8 bytes too early.
  const auto fte = ieee80211::parse_fte(Bytes(afte.begin() + 2, afte.end()), 24);
  ASSERT_TRUE(fte) << "FTE with a 24-byte MIC field";
  EXPECT_EQ(Bytes(24, 0), fte->mic);
  EXPECT_EQ(kR0kh, fte->r0kh_id);
  const Bytes snonce = fte->snonce;
  // The access point's hierarchy.
  const Bytes r0 = oracle::kdf_reference(
      "SHA384", kMsk, "FT-R0", cat({{(uint8_t)kSsid.size()}, kSsid, kMdid, {(uint8_t)kR0kh.size()}, kR0kh, kStaMac}), 512);
  const Bytes pmk_r0(r0.begin(), r0.begin() + 48);
  const Bytes r0_name = h384(cat({str("FT-R0N"), Bytes(r0.begin() + 48, r0.end())}));
  EXPECT_EQ(rsne(r0_name), find(ab, 6, 48)) << "PMKID = PMKR0Name (SHA-384)";
  const Bytes md = FtAp::mde();
  auto ap_fte = [&](uint8_t count, const Bytes& subs, const Bytes& mic) {
    return el(55, cat({{0, count}, mic, kAnonce, snonce, subs}));
  };
  ASSERT_EQ(1, Deliver(0xb0, cat({{2, 0, 2, 0, 0, 0}, rsne(r0_name), md,
                                  ap_fte(0, cat({el(1, kR1kh), el(3, kR0kh)}), Bytes(24, 0))})));
  ASSERT_EQ(0u, g_auth.status);
  const Bytes pmk_r1 = oracle::kdf_reference("SHA384", pmk_r0, "FT-R1", cat({kR1kh, kStaMac}), 384);
  const Bytes r1_name = h384(cat({str("FT-R1N"), r0_name, kR1kh, kStaMac}));
  // 72 bytes in all: KCK 0-23, KEK 24-55 and TK 56-71.
  const Bytes ptk = oracle::kdf_reference("SHA384", pmk_r1, "FT-PTK", cat({snonce, kAnonce, kCand, kStaMac}),
                                          (24 + 32 + 16) * 8);
  const Bytes kck(ptk.begin(), ptk.begin() + 24), kek(ptk.begin() + 24, ptk.begin() + 56), tk(ptk.begin() + 56, ptk.end());
  auto mic = [&](uint8_t seq, const Bytes& rsn, const Bytes& ft) {
    // HMAC-SHA-384 gives 48 bytes, of which the first 24 are the MIC. `ft` must come with its 24
    // MIC bytes zeroed.
    Bytes m = oracle::hmac("SHA384", kck, cat({kStaMac, kCand, {seq}, rsn, md, ft}));
    m.resize(24);
    return m;
  };

  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_mlme_reassoc_start(vdev(kSta), kCand.data(), on_reassoc, nullptr, nullptr, 0); });
  ASSERT_EQ(0u, rc);
  sim::clock_advance_us(2000);
  auto req = Sent(0x2);
  ASSERT_EQ(1u, req.size());
  const Bytes rb(req[0].begin() + 24, req[0].end());
  const Bytes rsn = find(rb, 10, 48), ft = find(rb, 10, 55);
  EXPECT_EQ(rsne(r1_name), rsn) << "PMKID = PMKR1Name (SHA-384)";
  // Id and length, then control 2, MIC 24 and two nonces of 32 each. The check comes first because
  // the lines below index the MIC at bytes 4-27 directly.
  ASSERT_GE(ft.size(), 2u + 90u);
  Bytes ft0 = ft;
  std::fill(ft0.begin() + 4, ft0.begin() + 28, 0);
  EXPECT_EQ(mic(5, rsn, ft0), Bytes(ft.begin() + 4, ft.begin() + 28)) << "the access point checks the 24-byte MIC";

  // The cipher is chosen by KEK size, 32 bytes here against 16 in Transition; the wrapped
  // plaintext has the same layout.
  const Bytes wrapped = oracle::cipher(oracle::aes_wrap(32), true, kek, {}, cat({kGtk, {0xdd}, Bytes(7, 0)}), true);
  const Bytes subs = cat({el(1, kR1kh), el(2, cat({le16(1), {16}, hex("0102030405060708"), wrapped})), el(3, kR0kh)});
  const Bytes rft = ap_fte(3, subs, mic(6, rsne(r1_name), ap_fte(3, subs, Bytes(24, 0))));
  ASSERT_EQ(1, Deliver(0x30, cat({{0x01, 0x00, 0, 0, 0x05, 0xc0}, {1, 2, 0x8c, 0x98}, rsne(r1_name), md, rft})));
  EXPECT_EQ(0u, g_re.status);
  EXPECT_EQ(kGtk, Bytes(supp_->gtk, supp_->gtk + 16)) << "unwrapped with the 32-byte KEK";

  // From here the path is the same as for FT-PSK: Connect is shared, and the key objects hold a
  // 16-byte CCMP key whichever hash derived it.
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_EQ(tk, PeerKey(0, 0)) << "the pairwise key the access point derived";
  EXPECT_EQ(kGtk, PeerKey(1, 1));
  ExpectClean();
}

}  // namespace
}  // namespace e2e
#endif

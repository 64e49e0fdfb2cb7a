// The ANQP offload: credentials from the host's command, the Roaming
// Consortium match of beacons reported once (decoded by the host model), the
// GAS query of an interworking access point with its comeback, the matches
// of the ANQP answer (roaming consortium, NAI realm, 3GPP) with the bounds of
// its 3GPP blocks, failures, the sleeping host, and the stop.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "buf/wlan_buf.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "sim/core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wow_cmds.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_anqp_offload.h"
#include "wmi/wmi_host.h"
#include "wmi/wmi_host_anqp.h"

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kAp[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
const Bytes kOi3 = {0x50, 0x6f, 0x9a}, kOi5 = {0x00, 0x1b, 0xc5, 0x04, 0xbd};
const std::array<uint8_t, 3> kPlmn = {0x13, 0x00, 0x14};

struct Captured {
  htc_service* svc = nullptr;
  std::vector<Bytes> events;
  std::vector<Bytes> sent;
};
Captured g;

const wlan_conn_mgmt_ops kMgmtOps = [] {
  wlan_conn_mgmt_ops o;
  o.local_send = [](wlan_vdev*, wlan_peer*, uint32_t tid, wlan_buf_desc* b, uint32_t, void*) -> int {
    EXPECT_EQ(19u, tid);
    g.sent.emplace_back(b->data, b->data + b->length);
    wlan_buf_recycle_buffers(b);
    return 0;
  };
  return o;
}();

struct Elem {
  uint8_t id;
  Bytes data;
};
Bytes Beacon(const std::vector<Elem>& elems, uint8_t fc0 = 0x80) {
  Bytes f(36, 0);
  f[0] = fc0;
  std::memset(&f[4], 0xff, 6);
  std::memcpy(&f[10], kAp, 6);
  std::memcpy(&f[16], kAp, 6);
  for (int i = 0; i < 8; ++i) f[24 + i] = (uint8_t)(0x10 + i);
  f[32] = 100;
  f[34] = 0x01;
  f[35] = 0x04;
  for (const Elem& e : elems) {
    f.push_back(e.id);
    f.push_back((uint8_t)e.data.size());
    f.insert(f.end(), e.data.begin(), e.data.end());
  }
  f.insert(f.end(), 4, 0x5a);
  return f;
}
const Elem kSsid{0, {'h', 's'}}, kDs{3, {6}}, kInterworking{107, {0x10}}, kAdv{108, {0x00, 0x00}};
// A Roaming Consortium element: the lengths byte and the identifiers.
Elem Rc(uint8_t lengths, const Bytes& ois) {
  Elem e{111, {0, lengths}};
  e.data.insert(e.data.end(), ois.begin(), ois.end());
  return e;
}
// An ANQP element {u16 id, u16 length, payload}.
Bytes Anqp(uint16_t id, const Bytes& p) {
  Bytes b = {(uint8_t)id, (uint8_t)(id >> 8), (uint8_t)p.size(), (uint8_t)(p.size() >> 8)};
  b.insert(b.end(), p.begin(), p.end());
  return b;
}
// 3GPP cellular network: version 0, header length, then the blocks.
Bytes Gpp(const Bytes& blocks) {
  Bytes p = {0, (uint8_t)blocks.size()};
  p.insert(p.end(), blocks.begin(), blocks.end());
  return Anqp(264, p);
}
// A GAS response from the AP (action 11 initial, 13 comeback).
Bytes Gas(uint8_t action, uint8_t token, uint16_t status, uint16_t delay, const Bytes& query, uint8_t frag = 0) {
  Bytes f(24, 0);
  f[0] = 0xd0;
  std::memcpy(&f[4], kOwn, 6);
  std::memcpy(&f[10], kAp, 6);
  std::memcpy(&f[16], kAp, 6);
  Bytes b = {4, action, token, (uint8_t)status, (uint8_t)(status >> 8)};
  if (action == 13) b.push_back(frag);
  b.push_back((uint8_t)delay);
  b.push_back((uint8_t)(delay >> 8));
  b.insert(b.end(), {0x6c, 0x02, 0x00, 0x00, (uint8_t)query.size(), (uint8_t)(query.size() >> 8)});
  b.insert(b.end(), query.begin(), query.end());
  f.insert(f.end(), b.begin(), b.end());
  f.insert(f.end(), 4, 0x5a);
  return f;
}

class AnqpOffload : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    wlan_buf_init(0);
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
    dev = std::make_unique<wlan_dev>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 2;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    g_wlan_dev = dev.get();
    v = dev->vdevs[0];
    v->type = WLAN_VDEV_TYPE_STA;
    v->state_flags = WLAN_VDEV_ST_UP;
    v->mgmt_seq = 0x123;
    std::memcpy(v->mac_addr, kOwn, 6);
    _offldmgr_init(nullptr);
    (void)_wow_pdev_init(g_wlan_dev);
    ASSERT_EQ(0, wlan_anqp_offload_init(dev.get()));
    c = wlan_anqp_get_ctx();
    wlan_conn_mgmt_register(&kMgmtOps);
  }
  void TearDown() override {
    wlan_conn_mgmt_register(nullptr);
    g_wlan_dev = nullptr;
    EXPECT_EQ(0, sim::fatal_count());
  }
  // The host's command through the handler (its TLV after the header word).
  void Cmd(const wmi_host::AnqpCredentials& cr) {
    Bytes cmd = wmi_host::build_anqp_offload_config(cr);
    wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
    e[0] = {cmd.data() + 4, 1, 0};
    wlan_anqp_offload_wmi_handler(nullptr, 0x18003, e, (uint32_t)cmd.size() - 4);
  }
  void Configure() {
    wmi_host::AnqpCredentials cr;
    cr.slot_id = 7;
    cr.realm = "b.example";
    cr.ois = {kOi3, kOi5};
    cr.plmn = kPlmn;
    Cmd(cr);
  }
  uint32_t Rx(Bytes f) {
    offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 45, 0, 0};
    return wlan_anqp_mgmt_handler(c, nullptr, &b);
  }
  std::vector<wmi_host::AnqpReport> Reports() {
    std::vector<wmi_host::AnqpReport> out;
    for (const Bytes& b : g.events) {
      const wmi_host::Event e = wmi_host::parse_event(b.data(), b.size());
      EXPECT_TRUE(e.ok) << e.error;
      if (auto r = wmi_host::parse_anqp_report(e)) out.push_back(*r);
    }
    g.events.clear();
    return out;
  }
  // The AP's beacon that starts a GAS session; its Initial Request's token.
  uint8_t StartSession() {
    EXPECT_EQ(1u, Rx(Beacon({kSsid, kDs, kInterworking, kAdv})));
    EXPECT_EQ(1u, g.sent.size());
    return g.sent.empty() ? 0 : g.sent.back()[26];
  }
  std::unique_ptr<wlan_dev> dev;
  wlan_vdev* v = nullptr;
  wlan_anqp_ctx* c = nullptr;
};

// A beacon listing a stored identifier is reported once, with its fields
// as the frame gives them; later beacons of that BSSID are dropped.
TEST_F(AnqpOffload, RoamingConsortiumMatchIsReportedOnce) {
  Configure();
  ASSERT_NE(nullptr, offldmgr_get_ctx()->nondata[WLAN_ANQP_CLIENT].handler) << "client 18 registered";
  const Bytes f = Beacon({kSsid, kDs, Rc(0x53, {0x00, 0x11, 0x22, 0x00, 0x1b, 0xc5, 0x04, 0xbd})});
  EXPECT_EQ(1u, Rx(f));
  auto r = Reports();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(0u, r[0].vdev_index);
  EXPECT_EQ(0x13121110u, r[0].tsf_word);
  EXPECT_EQ((Bytes{'h', 's'}), r[0].ssid);
  EXPECT_EQ(0, std::memcmp(r[0].bssid.data(), kAp, 6));
  EXPECT_EQ(2437u, r[0].mhz) << "from the DS parameter set";
  EXPECT_EQ(45, r[0].rssi);
  EXPECT_EQ(100u, r[0].bintval);
  EXPECT_EQ(0x0401u, r[0].capability);
  EXPECT_EQ(Bytes(f.begin() + 24, f.end() - 4), r[0].body);
  EXPECT_TRUE(r[0].element.empty());
  EXPECT_EQ(0u, c->report_in_flight) << "the event's buffer came back";
  EXPECT_EQ(1u, Rx(f));
  EXPECT_TRUE(Reports().empty()) << "on the done list";
  EXPECT_TRUE(g.sent.empty());
}

// Where the identifiers of the element are, and what does not match.
TEST_F(AnqpOffload, RoamingConsortiumIdentifiersAreBoundedByTheElement) {
  const struct {
    const char* what;
    Elem rc;
    size_t reports;
  } cases[] = {
      {"first identifier", Rc(0x03, {0x50, 0x6f, 0x9a}), 1},
      {"third identifier, what remains", Rc(0x33, {1, 2, 3, 4, 5, 6, 0x50, 0x6f, 0x9a}), 1},
      {"a prefix of a stored one is a match of its length", Rc(0x02, {0x50, 0x6f}), 1},
      {"no stored identifier", Rc(0x33, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 0},
      {"lengths past the element", Rc(0x55, {0x50, 0x6f, 0x9a}), 0},
      {"element of one byte", {111, {0}}, 0},
  };
  for (const auto& k : cases) {
    Configure();  // each command restarts with empty lists
    Rx(Beacon({kSsid, k.rc}));
    EXPECT_EQ(k.reports, Reports().size()) << k.what;
  }
  EXPECT_TRUE(g.sent.empty()) << "no interworking: no query";
}

// Interworking without the Advertisement Protocol element: neither queried
// nor reported. With both, the GAS Initial Request goes out as the
// protocol gives it; a comeback delay leads to a Comeback Request with a
// new token; the 3GPP answer matches the stored PLMN and the report carries
// the beacon body with the element.
TEST_F(AnqpOffload, GasQueryWithComebackReportsThe3gppMatch) {
  Configure();
  EXPECT_EQ(1u, Rx(Beacon({kSsid, kInterworking})));
  EXPECT_TRUE(g.sent.empty());
  const Bytes bcn = Beacon({kSsid, kDs, kInterworking, kAdv});
  const uint8_t token = StartSession();
  ASSERT_EQ(1u, g.sent.size());
  Bytes want = {0xd0, 0, 0, 0};
  want.insert(want.end(), kAp, kAp + 6);
  want.insert(want.end(), kOwn, kOwn + 6);
  want.insert(want.end(), kAp, kAp + 6);
  want.insert(want.end(), {0x30, 0x12, 0x04, 0x0a, token, 0x6c, 0x02, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x01, 0x06,
                           0x00, 0x05, 0x01, 0x07, 0x01, 0x08, 0x01});
  EXPECT_EQ(want, g.sent[0]) << "43-byte GAS Initial Request";

  EXPECT_EQ(1u, Rx(Gas(11, token, 0, 5, {})));
  ASSERT_EQ(2u, g.sent.size());
  EXPECT_EQ(27u, g.sent[1].size());
  EXPECT_EQ(0x04, g.sent[1][24]);
  EXPECT_EQ(0x0c, g.sent[1][25]);
  EXPECT_EQ((uint8_t)(token + 1), g.sent[1][26]) << "a new dialog token";

  const Bytes elem = Gpp({0, 3, 1, kPlmn[0], kPlmn[1], kPlmn[2]});
  EXPECT_EQ(1u, Rx(Gas(13, (uint8_t)(token + 1), 0, 0, elem)));
  auto r = Reports();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(Bytes(bcn.begin() + 24, bcn.end() - 4), r[0].body);
  EXPECT_EQ(elem, r[0].element);
  EXPECT_EQ(1u, Rx(bcn)) << "done";
  EXPECT_EQ(2u, g.sent.size());
}

// The answer's lists: each kind, and 3GPP blocks whose PLMN count or length
// does not fit (no match, nothing read beyond them).
TEST_F(AnqpOffload, AnqpAnswersAreMatchedWithinTheirBounds) {
  const Bytes plmn(kPlmn.begin(), kPlmn.end());
  auto block = [&](uint8_t id, uint8_t len, uint8_t count, const Bytes& rest) {
    Bytes b = {id, len, count};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  Bytes other_then_ours = block(1, 2, 0, {9, 9});
  const Bytes ours = block(0, 3, 1, plmn);
  other_then_ours.insert(other_then_ours.end(), ours.begin(), ours.end());
  Bytes count_past = block(0, 3, 2, plmn);
  count_past.insert(count_past.end(), plmn.begin(), plmn.end());
  Bytes nai = {1, 0};  // one realm entry
  const std::string realms = "a.example;b.example";
  const Bytes entry_tail = {0, (uint8_t)realms.size()};
  nai.push_back((uint8_t)(2 + realms.size() + 1));
  nai.push_back(0);
  nai.insert(nai.end(), entry_tail.begin(), entry_tail.end());
  nai.insert(nai.end(), realms.begin(), realms.end());
  nai.push_back(0);  // no EAP methods
  Bytes gpp_long = Gpp(block(0, 3, 1, plmn));
  gpp_long[7] = 0x40;  // the block's length runs past the answer
  const struct {
    const char* what;
    Bytes query;
    size_t reports;
  } cases[] = {
      {"roaming consortium list", Anqp(261, {3, 0x50, 0x6f, 0x9a}), 1},
      {"roaming consortium, length past the element", Anqp(261, {6, 0x50, 0x6f, 0x9a}), 0},
      {"NAI realm, the second of the string", Anqp(263, nai), 1},
      {"3GPP, the second block", Gpp(other_then_ours), 1},
      {"3GPP, PLMN count beyond its block", Gpp(count_past), 0},
      {"3GPP, block beyond the answer", gpp_long, 0},
      {"3GPP, another PLMN", Gpp(block(0, 3, 1, {1, 2, 3})), 0},
      {"3GPP of version 1", [&] { Bytes q = Gpp(ours); q[4] = 1; return q; }(), 0},
  };
  for (const auto& k : cases) {
    Configure();
    g.sent.clear();
    const uint8_t token = StartSession();
    Rx(Gas(11, token, 0, 0, k.query));
    EXPECT_EQ(k.reports, Reports().size()) << k.what;
  }
}

// A non-zero GAS status puts the AP on the failed list: its beacons are
// dropped and not queried again. A comeback response with a fragment id
// fails too. While the offload runs other public actions are taken.
TEST_F(AnqpOffload, FailuresPutTheApOnTheFailedList) {
  Configure();
  uint8_t token = StartSession();
  EXPECT_EQ(1u, Rx(Gas(11, token, 61, 0, {})));
  EXPECT_EQ(1u, Rx(Beacon({kSsid, kDs, kInterworking, kAdv})));
  EXPECT_EQ(1u, g.sent.size()) << "no new query";

  Configure();
  g.sent.clear();
  token = StartSession();
  EXPECT_EQ(0u, Rx(Gas(13, token, 0, 0, Anqp(261, {3, 0x50, 0x6f, 0x9a}), 1)));
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(1u, Rx(Beacon({kSsid, kDs, kInterworking, kAdv})));
  EXPECT_EQ(1u, g.sent.size());

  Bytes other = Gas(11, 0, 0, 0, {});
  other[25] = 9;  // another public action
  EXPECT_EQ(1u, Rx(other));
  other[24] = 3;  // another category
  EXPECT_EQ(1u, Rx(other));
}

// A sleeping host is woken (reason 29) when wake event 25 is enabled, and
// not otherwise; no report goes out while it sleeps.
TEST_F(AnqpOffload, SleepingHostIsWokenOnlyWithWakeEvent25) {
  Configure();
  wow_cmds::Suspend();
  const Bytes f = Beacon({kSsid, Rc(0x03, kOi3)});
  EXPECT_EQ(1u, Rx(f));
  EXPECT_EQ(0u, wow_cmds::Wakes());
  Configure();
  wow_cmds::Events(1ull << 25);
  EXPECT_EQ(2u, Rx(f));
  EXPECT_EQ(1u, wow_cmds::Wakes());
  EXPECT_EQ(29u, wow_cmds::WakeReason());
  EXPECT_EQ(1u, c->wake_report_pending);
  EXPECT_TRUE(Reports().empty());
}

// An unanswered query ends at its 20-second deadline (the 1-second timer);
// the AP is then queried afresh.
TEST_F(AnqpOffload, UnansweredQueryEndsAtItsDeadline) {
  Configure();
  const uint8_t token = StartSession();
  sim::clock_advance_us(19'000'000);
  wlan_anqp_timer_cb(&c->timer, c);
  EXPECT_EQ(1u, c->session.in_progress) << "before the deadline";
  sim::clock_advance_us(1'000'000);
  wlan_anqp_timer_cb(&c->timer, c);
  EXPECT_EQ(0u, c->session.in_progress);
  EXPECT_EQ(0u, c->pending_in_use);
  EXPECT_EQ(1u, Rx(Beacon({kSsid, kDs, kInterworking, kAdv})));
  ASSERT_EQ(2u, g.sent.size());
  EXPECT_EQ((uint8_t)(token + 1), g.sent[1][26]);
  EXPECT_EQ(0x0a, g.sent[1][25]) << "an Initial Request again";
}

// Slot id 0xffffffff clears the slots and stops: client 18 goes.
TEST_F(AnqpOffload, DisableStopsTheOffload) {
  Configure();
  wmi_host::AnqpCredentials off;
  off.slot_id = wmi_host::kAnqpSlotDisable;
  Cmd(off);
  EXPECT_EQ(nullptr, offldmgr_get_ctx()->nondata[WLAN_ANQP_CLIENT].handler);
  EXPECT_EQ(-1, wlan_anqp_match(c, WLAN_ANQP_MATCH_OI, kOi3.data(), 3));
  // A slot with nothing in it is not kept.
  Configure();
  wmi_host::AnqpCredentials empty;
  empty.slot_id = 7;
  Cmd(empty);
  EXPECT_EQ(-1, wlan_anqp_match(c, WLAN_ANQP_MATCH_OI, kOi3.data(), 3));
}

}  // namespace

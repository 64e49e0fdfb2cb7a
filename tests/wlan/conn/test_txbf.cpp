// Transmit beamforming on the upper MAC: the host's command 0x1e003 through
// the WMI dispatcher on a small peer table, the channel-capture event as the
// host decodes it, the vdev lookup by own and BSS address, compressed
// feedback into the lower MAC's channel-vector entries, and the unit test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "buf/buf_pool.h"
#include "buf/wlan_buf.h"
#include "hostif/wmi_test_util.h"
#include "os/cmnos_time.h"
#include "wal/core/obj/wal_txbf.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/rx/zn_wal_txbf.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_txbf.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_host_txbf.h"

using namespace wmi_test;

namespace {

constexpr uint8_t kStaAddr[6] = {0x02, 0, 0, 0, 0x51, 1}, kApAddr[6] = {0x02, 0, 0, 0, 0x52, 1};
constexpr uint8_t kBss[6] = {0x02, 0, 0, 0, 0x53, 1};

class Txbf : public WmiTest {
 protected:
  void SetUp() override {
    WmiTest::SetUp();
    dev_ = {};
    sta_ = {}, ap_ = {};
    sta_.type = WLAN_VDEV_TYPE_STA, sta_.id = 0, memcpy(sta_.mac_addr, kStaAddr, 6);
    ap_.type = WLAN_VDEV_TYPE_AP, ap_.id = 1, memcpy(ap_.mac_addr, kApAddr, 6);
    dev_.vdevs[0] = &sta_, dev_.vdevs[1] = &ap_;
    // Row 0 (a station's, skipped by the walk), 1 the station's BSS peer,
    // 2 a client of the access point, 3 a station row with no address.
    const wlan_vdev* owners[kRows] = {&sta_, &sta_, &ap_, &sta_};
    for (uint32_t i = 0; i < kRows; ++i) {
      rows_[i] = {};
      wal_[i] = {};
      keys_[i] = {};
      wal_[i].key = &keys_[i];
      rows_[i].wal = &wal_[i];
      rows_[i].vdev = const_cast<wlan_vdev*>(owners[i]);
      if (i != 3) memcpy(rows_[i].mac_addr, kBss, 6), rows_[i].mac_addr[5] = (uint8_t)(0x10 + i);
    }
    dev_.peer_table = rows_;
    dev_.peer_rows = kRows;
    g_wlan_dev = &dev_;
    wlan_txbf_register();
    complete_all();
  }
  void TearDown() override {
    g_wlan_dev = nullptr;
    EXPECT_EQ(0, sim::fatal_count());
  }
  static void Send(uint32_t sub, uint32_t value) {
    CmdBuf b(wmi_host::build_txbf_cmd(sub, value));
    WMI_DispatchCmd(1, &b.d);
  }
  uint32_t KeyId(uint32_t row) const { return keys_[row].hw[WAL_KEY_W14] & 7; }
  static constexpr uint32_t kRows = 4;
  wlan_dev dev_;
  wlan_vdev sta_, ap_;
  wlan_peer rows_[kRows];
  wal_peer wal_[kRows];
  wal_sw_peer_key keys_[kRows];
};

// Sub-command 19 gives the key id (value & 255) to station peers from row 1
// on that have an address; peers of the access point keep theirs. Sub-command
// 10 turns the forwarding of classified frames on and off; 0, 20 and unknown
// sub-commands change nothing.
TEST_F(Txbf, SubCommands) {
  keys_[2].hw[WAL_KEY_W14] = 1;
  Send(19, 0x305);
  EXPECT_EQ(0u, KeyId(0));
  EXPECT_EQ(5u, KeyId(1));
  EXPECT_EQ(1u, KeyId(2));
  EXPECT_EQ(0u, KeyId(3));

  EXPECT_FALSE(wlan_txbf_fwd_enabled());
  Send(10, 7);
  EXPECT_TRUE(wlan_txbf_fwd_enabled());
  for (uint32_t sub : {0u, 20u, 99u}) Send(sub, 0);
  EXPECT_TRUE(wlan_txbf_fwd_enabled());
  EXPECT_EQ(5u, KeyId(1));
  Send(10, 0);
  EXPECT_FALSE(wlan_txbf_fwd_enabled());
  EXPECT_TRUE(fake().sent.empty());
}

// The capture event is built from the producer's data at its offset: the
// header of tag 0xc2 and length 12, the two words, then the data, the
// length rounded up to 4 (13 bytes at offset 0 give 16). A capture too
// short to hold its header is dropped.
TEST_F(Txbf, CaptureEvent) {
  struct Case {
    uint32_t offset, len, want_len;
  } cases[] = {{0, 13, 16}, {8, 20, 20}, {4, 12, 12}, {0, 11, 0}};
  for (const Case& k : cases) {
    std::vector<uint8_t> buf(k.offset + k.len + 8, 0xee);
    for (uint32_t i = 12; i < k.len; ++i) buf[k.offset + i] = (uint8_t)(0x40 + i);
    wlan_txbf_capture c{k.offset, k.len, 0x11223344, 0x55667788, buf.data()};
    wlan_txbf_capture_h_handler(nullptr, &c);
    if (!k.want_len) {
      EXPECT_TRUE(fake().sent.empty()) << k.len;
      continue;
    }
    ASSERT_EQ(1u, fake().sent.size()) << k.len;
    wmi_event_buf* ev = fake().sent[0];
    ASSERT_EQ(4 + k.want_len, ev->buf.length) << k.len;
    auto cap = wmi_host::parse_txbf_capture(ev->buf.data, ev->buf.length);
    ASSERT_TRUE(cap) << k.len;
    EXPECT_EQ(0x11223344u, cap->word0);
    EXPECT_EQ(0x55667788u, cap->word1);
    std::vector<uint8_t> want(k.want_len - 12, 0);
    for (uint32_t i = 12; i < k.len; ++i) want[i - 12] = (uint8_t)(0x40 + i);
    EXPECT_EQ(want, cap->data) << k.len;
    complete_all();
  }
}

// The first up vdev with the own address whose BSS peer has the BSS address.
TEST_F(Txbf, FindVdevByAddr) {
  sta_.bss_peer = &rows_[1];
  const uint8_t* bss = rows_[1].mac_addr;
  uint32_t id = 0xff;
  EXPECT_EQ(0u, wlan_txbf_find_vdev_by_addr(&dev_, kStaAddr, bss, &id));  // not up
  sta_.state_flags = WLAN_VDEV_ST_UP;
  EXPECT_EQ(1u, wlan_txbf_find_vdev_by_addr(&dev_, kStaAddr, bss, &id));
  EXPECT_EQ(0u, id);
  EXPECT_EQ(0u, wlan_txbf_find_vdev_by_addr(&dev_, kStaAddr, rows_[2].mac_addr, &id));
  EXPECT_EQ(0u, wlan_txbf_find_vdev_by_addr(&dev_, kApAddr, bss, &id));
}

// ---- compressed feedback -----------------------------------------------------------------

rate_node g_node;
bool node_lookup(wal_peer*, rate_node** n, rate_vdev_ctxt** vc) {
  *n = &g_node;
  *vc = nullptr;
  return true;
}

// A station with its BSS peer (row 1) and a lower-MAC vdev with
// beamforming active, over a pool of two channel-vector entries.
class TxbfCbf : public Txbf {
 protected:
  void SetUp() override {
    Txbf::SetUp();
    wal_txbf_cv_pool& p = g_wal_txbf_cv_pool;
    p = {};
    cmnos_rmutex_init(&p.lock);
    cmnos_rmutex_init(&p.lock2);
    for (uint32_t i = 0; i < 2; ++i) descs_[i] = {}, descs_[i].buf = cv_bufs_[i];
    p.descs = p.tables[0] = descs_;
    p.count = 2;
    wv_ = {};
    wv_.txbf_vflags = 1;
    sta_.wal = &wv_;
    sta_.bss_peer = &rows_[1];
    wal_txbf_peer_init(&wal_[1]);
    g_node = {};
    RATE_register_peer_lookup(node_lookup);
  }
  void TearDown() override {
    RATE_register_peer_lookup(nullptr);
    g_wal_txbf_cv_pool = {};
    Txbf::TearDown();
  }
  // A receive buffer of `lead` bytes, the MIMO control bytes at 2-4 of the
  // report, then report bytes 5.. counting from 0x10.
  wlan_buf_desc* Buf(uint32_t idx, uint32_t lead, uint32_t report_len, uint8_t mimo0, uint8_t mimo1) {
    std::vector<uint8_t>& b = data_[idx];
    b.assign(lead + report_len, 0xaa);
    for (uint32_t i = 0; i < report_len; ++i) b[lead + i] = (uint8_t)(0x10 + i);
    if (report_len >= 5) b[lead + 2] = mimo0, b[lead + 3] = mimo1, b[lead + 4] = 0x04;
    bufs_[idx] = {};
    bufs_[idx].data = b.data();
    bufs_[idx].length = (uint16_t)b.size();
    return &bufs_[idx];
  }
  uint32_t Recv(uint32_t kind, std::initializer_list<wlan_buf_desc*> list, uint32_t su = 30, uint32_t mu = 20) {
    chain_ = {};
    for (wlan_buf_desc* d : list) {
      if (chain_.tail) chain_.tail->link = d; else chain_.head = d;
      chain_.tail = d;
      ++chain_.count;
    }
    return wlan_txbf_cbf_recv(su, mu, &sta_, &chain_, kind, 1);
  }
  // The entry attached to the BSS peer's first slot, or null.
  const wal_txbf_cv_desc* Stored() const {
    const uint16_t id = wal_[1].txbf_cv_slot[0];
    return id == WAL_TXBF_SLOT_EMPTY ? nullptr : &descs_[id];
  }
  wal_vdev wv_;
  wal_txbf_cv_desc descs_[2];
  uint8_t cv_bufs_[2][512];
  std::vector<uint8_t> data_[3];
  wlan_buf_desc bufs_[3];
  buf_pool_chain chain_;
};

// A report after the 24-byte header (kind 1) and one in an action frame's
// body (kind 0, 4 bytes in) become the peer's entry: valid, the info word
// with kind, MU, Nc, width and Nr, the report bytes and their length, the
// expiry at now + the SU or MU lifetime. The Nc index goes to the peer; a
// kind-1 report also gives rate control Nc and width.
TEST_F(TxbfCbf, ReportsBecomeChannelVectorEntries) {
  struct Case {
    uint32_t kind, lead;
    uint8_t mimo0, mimo1;   // byte 2: Nc | Nr << 3 | width << 6; byte 3: bit 3 MU
    uint32_t info, life;
  } cases[] = {
      // Nc 1, Nr 3, width 2, SU: bit 0 (kind 1), Nc at bits 2-3, width 4-5, Nr 6-8.
      {1, 24, 0x99, 0x00, 1 | 1 << 2 | 2 << 4 | 3 << 6, 30},
      // Nc 2, Nr 1, width 1, MU: bit 1, the MU lifetime.
      {0, 4, 0x4a, 0x08, 0 | 1 << 1 | 2 << 2 | 1 << 4 | 1 << 6, 20},
  };
  for (const Case& k : cases) {
    wal_txbf_peer_init(&wal_[1]);
    for (auto& d : descs_) d.state = WAL_TXBF_CV_FREE, d.owner = nullptr;
    g_node = {};
    wal_[1].txbf_fb_outstanding = 1;
    const uint32_t now = cmnos_get_time_ms();
    ASSERT_EQ(0u, Recv(k.kind, {Buf(0, k.lead, 40, k.mimo0, k.mimo1)})) << k.kind;
    const wal_txbf_cv_desc* cv = Stored();
    ASSERT_TRUE(cv) << k.kind;
    EXPECT_EQ(WAL_TXBF_CV_ATTACHED, cv->state);
    EXPECT_EQ(k.info, cv->info) << k.kind;
    EXPECT_EQ(40u, cv->len);
    EXPECT_EQ(0, memcmp(cv->buf, data_[0].data() + k.lead, 40));
    EXPECT_EQ((uint8_t)(now + k.life), cv->expiry);
    EXPECT_EQ(k.mimo0 & 7u, (wal_[1].txbf_flags >> 22) & 7);
    EXPECT_EQ(0, wal_[1].txbf_fb_outstanding);
    // Rate control's beamforming set-up: streams in bits 2-3, width in 4-5.
    EXPECT_EQ(k.kind ? (1u << 2 | 2u << 4) : 0u, g_node.bf_setup) << k.kind;
  }
  EXPECT_EQ(0u, wlan_txbf_cbf_drops());
}

// A 600-byte report in two buffers keeps its first 512 bytes and logs
// the buffer that passes the entry's size.
TEST_F(TxbfCbf, ReportOverTwoBuffersKeeps512Bytes) {
  wlan_buf_desc* a = Buf(0, 24, 400, 0x00, 0x00);
  wlan_buf_desc* b = Buf(1, 0, 200, 0x00, 0x00);
  ASSERT_EQ(0u, Recv(1, {a, b}));
  const wal_txbf_cv_desc* cv = Stored();
  ASSERT_TRUE(cv);
  EXPECT_EQ(512u, cv->len);
  EXPECT_EQ(0, memcmp(cv->buf, data_[0].data() + 24, 400));
  EXPECT_EQ(0, memcmp(cv->buf + 400, data_[1].data(), 112));
  EXPECT_TRUE(sim::diag_contains("Buff len is more than remote buff size buf_len = c8 offset = 190"));
}

// Reports that are not stored: counted drops (an MU report without an MU
// lifetime, no free entry, a report of 512 bytes or more) and refusals
// (an action frame while beamforming is off, a frame too short for its
// MIMO control field, no BSS peer, no vdev). A dropped MU report gives its
// entry back.
TEST_F(TxbfCbf, ReportsNotStored) {
  struct Case {
    const char* what;
    uint32_t kind, report_len, mu_life;
    uint8_t mimo1;
    uint32_t counted;
  } cases[] = {
      {"MU, MU lifetime low byte 0", 1, 40, 0x100, 0x08, 1},
      {"512-byte report", 1, 512, 20, 0x00, 1},
      {"action frame, beamforming off", 0, 40, 20, 0x00, 0},
      {"no MIMO control", 1, 4, 20, 0x00, 0},
      {"no BSS peer", 1, 40, 20, 0x00, 0},
      {"no free entry", 1, 40, 20, 0x00, 1},
  };
  uint32_t drops = 0;
  for (const Case& k : cases) {
    const std::string w = k.what;
    wv_.txbf_vflags = w == "action frame, beamforming off" ? 0 : 1;
    sta_.bss_peer = w == "no BSS peer" ? nullptr : &rows_[1];
    for (auto& d : descs_) d.state = w == "no free entry" ? WAL_TXBF_CV_TAKEN : WAL_TXBF_CV_FREE;
    wal_[1].txbf_fb_outstanding = 1;
    EXPECT_EQ(1u, Recv(k.kind, {Buf(0, k.kind ? 24 : 4, k.report_len, 0x00, k.mimo1)}, 30, k.mu_life)) << w;
    drops += k.counted;
    EXPECT_EQ(drops, wlan_txbf_cbf_drops()) << w;
    EXPECT_EQ(k.counted ? 0 : 1, wal_[1].txbf_fb_outstanding) << w;
    EXPECT_EQ(nullptr, Stored()) << w;
    if (w != "no free entry") {
      EXPECT_EQ(WAL_TXBF_CV_FREE, descs_[0].state) << w;
    }
  }
  buf_pool_chain c{Buf(0, 24, 40, 0, 0), &bufs_[0], 1};
  EXPECT_EQ(1u, wlan_txbf_cbf_recv(30, 20, nullptr, &c, 1, 1));
  buf_pool_chain empty{};
  EXPECT_EQ(1u, wlan_txbf_cbf_recv(30, 20, &sta_, &empty, 1, 1));
}

// Unit-test module 40 on up, started stations with a BSS peer and
// beamforming on: 255 arms the sounding timer, another value stops it.
TEST_F(TxbfCbf, UnitTestArmsAndStopsSounding) {
  wal_vdev other{};
  other.txbf_vflags = 1, other.txbf_role = 1;
  ap_.wal = &other, ap_.bss_peer = &rows_[2];
  ap_.state_flags = sta_.state_flags = WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED;
  wv_.txbf_role = 1;
  wal_txbf_vdev_init(&wv_);
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);
  auto ut = [](uint32_t value) {
    CmdBuf b(wmi_host::build_unit_test(0, 40, 1, {value}));
    WMI_DispatchCmd(1, &b.d);
  };
  ut(255);
  EXPECT_EQ(1, wv_.txbf_sounding_armed);
  EXPECT_EQ(0, other.txbf_sounding_armed);  // an access point
  ut(3);
  EXPECT_EQ(0, wv_.txbf_sounding_armed);
  // Beamforming off on the lower MAC, or the vdev not started: untouched.
  for (int i = 0; i < 2; ++i) {
    wv_.txbf_vflags = i ? 1 : 0;
    sta_.state_flags = i ? WLAN_VDEV_ST_UP : (WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED);
    ut(255);
    EXPECT_EQ(0, wv_.txbf_sounding_armed) << i;
  }
}

}  // namespace

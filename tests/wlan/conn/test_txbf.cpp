// Transmit beamforming on the upper MAC: the host's command 0x1e003 through
// the WMI dispatcher on a small peer table, the channel-capture event as the
// host decodes it, and the vdev lookup by own and BSS address.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hostif/wmi_test_util.h"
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

}  // namespace

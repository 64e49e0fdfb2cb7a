// Wake-on-WLAN data clients: the magic packet, the EAPOL wakes, the NAT
// keepalive drop, the bitmap wake patterns, the router-advertisement filter
// and its throttle, the wake timer and the clients' life between suspend
// and resume. Frames are Ethernet frames classified by the offload manager.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sim/core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wow_cmds.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_wow_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kAp[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};

Bytes Eth(const uint8_t* dst, uint16_t type, const Bytes& payload) {
  Bytes f(14 + payload.size(), 0);
  std::memcpy(&f[0], dst, 6);
  std::memcpy(&f[6], kAp, 6);
  f[12] = (uint8_t)(type >> 8);
  f[13] = (uint8_t)type;
  if (!payload.empty()) std::memcpy(&f[14], payload.data(), payload.size());
  return f;
}
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = (uint8_t)(v >> 8);
  b[at + 1] = (uint8_t)v;
}
// IPv4/UDP to `port` with `payload`; the UDP length field is `udp_len`
// (8 + payload when 0).
Bytes Udp4(uint16_t port, const Bytes& payload, uint32_t udp_len = 0) {
  Bytes ip(20 + 8, 0);
  ip[0] = 0x45;
  ip[8] = 64;
  ip[9] = 17;
  const uint8_t src[4] = {192, 168, 1, 1}, dst[4] = {192, 168, 1, 20};
  std::memcpy(&ip[12], src, 4);
  std::memcpy(&ip[16], dst, 4);
  Put16(ip, 2, 28 + (uint32_t)payload.size());
  Put16(ip, 20, 4500);
  Put16(ip, 22, port);
  Put16(ip, 24, udp_len ? udp_len : 8 + (uint32_t)payload.size());
  ip.insert(ip.end(), payload.begin(), payload.end());
  return Eth(kOwn, 0x0800, ip);
}
// A magic-packet body: `lead` bytes, 6 x 0xFF, `copies` copies of `mac`, `tail` zero bytes.
Bytes Magic(uint32_t copies, const Bytes& lead = {}, uint32_t tail = 0) {
  Bytes b = lead;
  b.insert(b.end(), 6, 0xFF);
  for (uint32_t i = 0; i < copies; ++i)
    for (uint8_t x : kOwn) b.push_back(x);
  b.insert(b.end(), tail, 0);
  return b;
}

// The ICMPv6 checksum of RFC 4443 over the pseudo-header and the message.
uint16_t Icmp6Csum(const Bytes& ip, size_t icmp_off) {
  uint32_t sum = 0;
  auto add = [&](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i += 2) sum += (uint32_t)p[i] << 8 | (i + 1 < n ? p[i + 1] : 0);
  };
  add(&ip[8], 32);
  const uint32_t len = (uint32_t)(ip.size() - icmp_off);
  sum += len >> 16;
  sum += len & 0xffff;
  sum += 58;
  add(&ip[icmp_off], len);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return (uint16_t)~sum;
}
// A router advertisement from fe80::1 to ff02::1 with router lifetime
// `lifetime` and reachable time `reach` (changes the checksum).
Bytes Ra(uint16_t lifetime, uint32_t reach = 0, uint8_t hop_limit = 255) {
  Bytes ip(40 + 16, 0);
  ip[0] = 0x60;
  Put16(ip, 4, 16);
  ip[6] = 58;
  ip[7] = hop_limit;
  ip[8] = 0xfe;
  ip[9] = 0x80;
  ip[23] = 1;
  ip[24] = 0xff;
  ip[25] = 0x02;
  ip[39] = 1;
  ip[40] = 134;
  ip[44] = 64;
  Put16(ip, 46, lifetime);
  Put16(ip, 48, reach >> 16);
  Put16(ip, 50, reach & 0xffff);
  Put16(ip, 42, Icmp6Csum(ip, 40));
  const uint8_t mc[6] = {0x33, 0x33, 0, 0, 0, 1};
  return Eth(mc, 0x86DD, ip);
}

class WowData : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    dev = std::make_unique<wlan_dev>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 2;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    sta = dev->vdevs[0];
    sta->type = WLAN_VDEV_TYPE_STA;
    sta->state_flags = WLAN_VDEV_ST_UP;
    std::memcpy(sta->mac_addr, kOwn, 6);
    ap = dev->vdevs[1];
    ap->type = WLAN_VDEV_TYPE_AP;
    ap->state_flags = WLAN_VDEV_ST_UP;
    wlan_buf_init(0);
    ASSERT_TRUE(wow_cmds::WmiUp());
    _offldmgr_init(nullptr);
    (void)_wow_pdev_init(dev.get());
    ASSERT_NE(nullptr, wow_data_pdev_init(dev.get()));
    // The host enables every wake event of the station and suspends.
    wow_cmds::Events(~0ull);
    wow_cmds::Suspend();
    ASSERT_EQ(1u, wow_cmds::HostState());
  }
  void TearDown() override { EXPECT_EQ(0, sim::fatal_count()); }
  uint32_t Run(offldmgr_data_fn fn, Bytes f, uint32_t vdev = 0) {
    offldmgr_classify_rec rec;
    _offldmgr_classify_frame(vdev, nullptr, f.data(), (uint32_t)f.size(), &rec, 2);
    return fn(wow_data_get_ctx(), vdev, 0, 0, f.data(), (uint32_t)f.size(), &rec);
  }
  uint32_t Wakes() const { return wow_cmds::Wakes(); }
  uint32_t Reason() const { return wow_cmds::WakeReason(); }
  void Store(uint32_t vdev, uint32_t id, const Bytes& pat, const Bytes& mask, uint32_t off) {
    const wow_pattern_cmd c = {vdev, id, pat.data(), mask.data(), off, (uint32_t)pat.size(), (uint32_t)mask.size()};
    wow_pattern_store(dev.get(), &c);
  }
  void Delete(uint32_t vdev, uint32_t id) {
    const wow_pattern_cmd c = {vdev, id, nullptr, nullptr, 0, 0, 0};
    wow_pattern_delete(dev.get(), &c);
  }
  std::unique_ptr<wlan_dev> dev;
  wlan_vdev* sta = nullptr;
  wlan_vdev* ap = nullptr;
};

TEST_F(WowData, MagicPacketNeedsSixteenConsecutiveCopiesOfTheOwnAddress) {
  const Bytes broken = [] {
    Bytes b = Magic(5);
    b.push_back(0x00);  // the sixth copy breaks off
    return b;
  }();
  const struct {
    const char* what;
    Bytes frame;
    uint32_t verdict;
  } cases[] = {
      {"UDP, 16 copies", Udp4(9, Magic(16)), 2},
      {"ethertype 0x0842, 16 copies", Eth(kOwn, 0x0842, Magic(16)), 2},
      {"leading bytes, 17 copies", Udp4(9, Magic(17, {1, 2, 3})), 2},
      {"15 copies", Udp4(9, Magic(15, {}, 6)), 0},
      {"broken sequence, then a fresh one", Udp4(9, Magic(16, broken)), 2},
      {"16 copies that do not fit after the sync", [] {
         Bytes f = Udp4(9, Magic(16));
         f.resize(f.size() - 1);
         return f;
       }(), 0},
      {"not UDP or 0x0842", Eth(kOwn, 0x0806, Magic(16)), 0},
  };
  for (const auto& k : cases) {
    wow_cmds::Suspend();
    EXPECT_EQ(k.verdict, Run(wow_magic_packet_rx, k.frame)) << k.what;
    EXPECT_EQ(k.verdict == 2 ? 1u : 0u, Wakes()) << k.what;
    if (k.verdict == 2) {
      EXPECT_EQ(10u, Reason()) << k.what;
    }
  }
  wow_cmds::Events(~(1ull << 3));
  EXPECT_EQ(0u, Run(wow_magic_packet_rx, Udp4(9, Magic(16))));
}

TEST_F(WowData, EapolWakesOnMessage1AndEapIdentityRequestOnly) {
  auto key = [](uint16_t info) {
    Bytes b = {2, 3, 0, 95, 2, (uint8_t)(info >> 8), (uint8_t)info};
    b.resize(99, 0);
    return Eth(kOwn, 0x888E, b);
  };
  auto eap = [](uint8_t code, uint8_t type, uint16_t body) {
    Bytes b = {1, 0, (uint8_t)(body >> 8), (uint8_t)body, code, 1, 0, 5, type};
    return Eth(kOwn, 0x888E, b);
  };
  const struct {
    const char* what;
    Bytes frame;
    uint32_t verdict, reason;
  } cases[] = {
      {"4-way message 1 (Pairwise, Ack)", key(0x008a), 2, 7},
      {"message 3 (Pairwise, Ack, MIC, Install, Secure)", key(0x13ca), 0, 0},
      {"Pairwise, Ack and MIC", key(0x018a), 0, 0},
      {"group message 1 (Ack, MIC, Secure)", key(0x0382), 0, 0},
      {"EAP identity request", eap(1, 1, 5), 2, 6},
      {"EAP request of another type", eap(1, 4, 5), 0, 0},
      {"EAP identity response", eap(2, 1, 5), 0, 0},
      {"EAP body longer than the frame", eap(1, 1, 6), 0, 0},
      {"EAP body below 5", eap(1, 1, 4), 0, 0},
      {"version 0", Eth(kOwn, 0x888E, {0, 0, 0, 5, 1, 1, 0, 5, 1}), 0, 0},
      {"not EAPOL", Eth(kOwn, 0x0800, {2, 3, 0, 95, 2, 0x00, 0x8a}), 0, 0},
  };
  for (const auto& k : cases) {
    wow_cmds::Suspend();
    EXPECT_EQ(k.verdict, Run(wow_eapol_rx, k.frame)) << k.what;
    EXPECT_EQ(k.reason, Wakes() ? Reason() : 0u) << k.what;
  }
  wow_cmds::Events(~(1ull << 5 | 1ull << 6));
  EXPECT_EQ(0u, Run(wow_eapol_rx, key(0x008a)));
  EXPECT_EQ(0u, Run(wow_eapol_rx, eap(1, 1, 5)));
}

TEST_F(WowData, NatKeepaliveIsDroppedOnlyWhenItsDropIsOn) {
  EXPECT_EQ(0u, Run(wow_nat_keepalive_rx, Udp4(4500, {0xFF})));  // drop off
  wow_data_nat_keepalive_drop(sta, 1);
  const struct {
    Bytes frame;
    uint32_t verdict;
  } cases[] = {
      {Udp4(4500, {0xFF}), 1},
      {Udp4(4501, {0xFF}), 0},
      {Udp4(4500, {0xFE}), 0},
      {Udp4(4500, {0xFF, 0x00}), 0},      // UDP length 10
      {Udp4(4500, {0xFF, 0x00}, 9), 1},  // length field 9, trailing byte
      {Udp4(4500, {}, 9), 0},            // the byte is missing
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].verdict, Run(wow_nat_keepalive_rx, cases[i].frame)) << i;
  wow_data_nat_keepalive_drop(sta, 0);
  EXPECT_EQ(0u, Run(wow_nat_keepalive_rx, Udp4(4500, {0xFF})));
}

TEST_F(WowData, PatternsMatchUnderTheirMaskAndWakeWithReason9) {
  wow_wake_pattern s = {};
  Bytes f(120, 0xAB);
  s.offset = 100;
  s.pattern_len = 50;
  EXPECT_EQ(0, wow_pattern_match(&s, f.data(), (uint32_t)f.size()));  // 100 + 50 past 120 bytes
  s.pattern_len = 0;
  EXPECT_EQ(1, wow_pattern_match(&s, f.data(), (uint32_t)f.size()));

  const Bytes frame = Udp4(9, {0x10, 0x20, 0x30});
  // Before any pattern, and with the pattern event off: consumed.
  EXPECT_EQ(1u, Run(wow_pattern_rx, frame));
  // Bytes 42-44 (the UDP payload), the middle byte's low nibble masked out.
  Store(0, 3, {0x10, 0x20, 0x30}, {0xFF, 0xF0, 0xFF}, 42);
  Store(0, 4, {0x99}, {0xFF}, 0);
  wow_data_ctx* c = wow_data_get_ctx();
  EXPECT_EQ(2u, c->stored);
  EXPECT_EQ(2u, Run(wow_pattern_rx, frame));
  EXPECT_EQ(9u, Reason());
  EXPECT_EQ(2u, Run(wow_pattern_rx, Udp4(9, {0x10, 0x2F, 0x30})));
  EXPECT_EQ(1u, Run(wow_pattern_rx, Udp4(9, {0x10, 0x40, 0x30})));
  EXPECT_EQ(1u, Run(wow_pattern_rx, frame, 1));  // another vdev's frame
  wow_cmds::Events(~(1ull << 9));
  EXPECT_EQ(1u, Run(wow_pattern_rx, frame));
  wow_cmds::Events(~0ull);

  // The same id overwrites; deleting the last pattern clears the vdev's flag.
  Store(0, 3, {0x77}, {0xFF}, 42);
  EXPECT_EQ(2u, c->stored);
  EXPECT_EQ(1u, Run(wow_pattern_rx, frame));
  Delete(0, 3);
  Delete(0, 4);
  EXPECT_EQ(0u, c->stored);
  EXPECT_EQ(0, wow_data_vdev_ctx_of(0)->flags & WOW_VDEV_HAS_PATTERNS);

  // What is refused: ids from 32, oversized patterns and masks, unknown vdevs.
  Store(0, 32, {1}, {0xFF}, 0);
  Store(0, 5, Bytes(147, 1), {0xFF}, 0);
  Store(0, 5, {1}, Bytes(147, 0xFF), 0);
  Store(7, 5, {1}, {0xFF}, 0);
  EXPECT_EQ(0u, c->stored);
  // Every slot taken: the next id is not stored.
  for (uint32_t id = 0; id < 32; ++id) Store(id & 1, id, {(uint8_t)id}, {0xFF}, 0);
  EXPECT_EQ(32u, c->stored);
  Delete(1, 31);
  Store(0, 31, {1}, {0xFF}, 0);
  Store(0, 30, {2}, {0xFF}, 0);  // overwrites its own slot only when it is the vdev's
  EXPECT_EQ(32u, c->stored);
  EXPECT_EQ(31u, c->slots[31].id);
  EXPECT_EQ(0u, c->slots[31].vdev_id);
}

TEST_F(WowData, RouterAdvertisementsAreCheckedAndThrottled) {
  EXPECT_EQ(0u, Run(wow_ra_filter_rx, Ra(1800)));  // filter off
  wow_data_ra_filter_enable(sta, 1);
  EXPECT_EQ(1u, offldmgr_get_ctx()->data[14].vdev_bitmap);

  EXPECT_EQ(2u, Run(wow_ra_filter_rx, Ra(1800)));
  EXPECT_EQ(18u, Reason());
  // Lifetime 1800: 200 s between reports of the same advertisement.
  sim::clock_advance_us(10'000'000);
  EXPECT_EQ(1u, Run(wow_ra_filter_rx, Ra(1800)));
  EXPECT_EQ(2u, Run(wow_ra_filter_rx, Ra(1800, 7)));  // changed checksum
  sim::clock_advance_us(199'000'000);
  EXPECT_EQ(1u, Run(wow_ra_filter_rx, Ra(1800, 7)));
  sim::clock_advance_us(1'000'000);
  EXPECT_EQ(2u, Run(wow_ra_filter_rx, Ra(1800, 7)));
  EXPECT_EQ(1u, Wakes()) << "only the first wake of a suspend is recorded";

  // Not a wake reason: hop limit 64, a wrong checksum, a truncated message.
  Bytes bad_csum = Ra(1800, 9);
  bad_csum[14 + 42] ^= 1;
  Bytes cut = Ra(1800, 9);
  cut.resize(cut.size() - 1);
  for (const Bytes& f : {Ra(1800, 9, 64), bad_csum, cut}) EXPECT_EQ(0u, Run(wow_ra_filter_rx, f));
  // A neighbour advertisement to all nodes is dropped.
  Bytes na = Ra(0);
  na[14 + 40] = 136;
  EXPECT_EQ(1u, Run(wow_ra_filter_rx, na));

  // Vdev down clears the table: the same advertisement wakes again.
  offldmgr_notify_rec down = {OFFLDMGR_NOTIFY_VDEV_DOWN, sta};
  wow_ra_notif_handler(&down);
  EXPECT_EQ(2u, Run(wow_ra_filter_rx, Ra(1800, 7)));
  wow_data_ra_filter_enable(sta, 0);
  EXPECT_EQ(0u, offldmgr_get_ctx()->data[14].vdev_bitmap);
}

TEST_F(WowData, RaThrottleIntervalFollowsTheRouterLifetime) {
  wow_data_ra_filter_enable(sta, 1);
  // {lifetime, seconds later, verdict of the repeat}: 180 s for 0, 1 s up
  // to 8, L / 9 above, at most 600 s.
  const struct {
    uint16_t lifetime;
    uint32_t later_s, verdict;
  } cases[] = {
      {0, 179, 1}, {0, 180, 2}, {8, 0, 1}, {8, 1, 2}, {90, 9, 1}, {90, 10, 2}, {9000, 599, 1}, {9000, 600, 2},
  };
  uint32_t reach = 100;
  for (const auto& k : cases) {
    const Bytes f = Ra(k.lifetime, ++reach);
    EXPECT_EQ(2u, Run(wow_ra_filter_rx, f)) << k.lifetime;
    sim::clock_advance_us(uint64_t(k.later_s) * 1'000'000);
    EXPECT_EQ(k.verdict, Run(wow_ra_filter_rx, f)) << k.lifetime << " after " << k.later_s;
  }
}

TEST_F(WowData, SuspendRegistersTheClientsAndResumeRemovesThem) {
  offldmgr_ctx* m = offldmgr_get_ctx();
  wow_data_suspend_resume(WOW_DATA_SUSPEND);
  // Station clients on vdev 0 only, the pattern client on both.
  for (uint32_t slot : {7u, 15u, 16u}) EXPECT_EQ(1u, m->data[slot].vdev_bitmap) << slot;
  EXPECT_EQ(3u, m->data[20].vdev_bitmap);
  EXPECT_EQ(512u, m->data[7].frame_mask);
  EXPECT_EQ(61u, m->data[7].min_len);
  EXPECT_EQ(1536u, m->data[16].frame_mask);
  EXPECT_EQ(168u, m->data[16].min_len);
  EXPECT_EQ(8u, m->data[15].frame_mask);
  EXPECT_EQ(1u, m->data[15].kind);
  EXPECT_EQ(0xFFFFFFFFu, m->data[20].frame_mask);
  for (uint32_t slot : {7u, 15u, 16u, 20u}) EXPECT_EQ(0u, m->data[slot].awake) << slot;
  // While suspended, a frame no pattern matches is dropped.
  EXPECT_EQ(1u, Run(m->data[20].handler, Udp4(80, {1, 2, 3})));
  wow_data_suspend_resume(WOW_DATA_RESUME);
  for (uint32_t slot : {7u, 15u, 16u, 20u}) EXPECT_EQ(0u, m->data[slot].vdev_bitmap) << slot;
}

// The wake timer's record: byte 0 the extra word, byte 1 the vdev.
TEST_F(WowData, WakeTimerWakesWithReason8) {
  wow_data_ctx* c = wow_data_get_ctx();
  c->timer_word = 5 | 1 << 8;
  wow_data_timer_cb(&c->timer, c);
  EXPECT_EQ(1u, wow_cmds::Wakes());
  EXPECT_EQ(8u, wow_cmds::WakeReason());
  EXPECT_EQ(5u, wow_pdev_ctx_get()->wake_extra);
  EXPECT_EQ(1u, wow_pdev_ctx_get()->wake_vdev_id);
  EXPECT_EQ(0u, wow_pdev_ctx_get()->wake_pkt_copied) << "no packet";
}

// A pattern wakes on its own vdev's event 9 (another vdev's enabling it does
// not count) and names the vdev and the pattern's slot as the extra word.
TEST_F(WowData, PatternWakeNeedsItsVdevsEventAndNamesVdevAndSlot) {
  const Bytes frame = Udp4(9, {0x10, 0x20, 0x30});
  Store(0, 2, {0x99}, {0xFF}, 0);               // slot 0
  Store(1, 6, {0x10, 0x20, 0x30}, {0xFF, 0xFF, 0xFF}, 42);  // slot 1
  wow_cmds::Events(0, 1);
  EXPECT_EQ(1u, Run(wow_pattern_rx, frame, 1)) << "vdev 1 has event 9 off, vdev 0 on";
  EXPECT_EQ(0u, Wakes());
  wow_cmds::Events(1ull << 9, 1);
  EXPECT_EQ(2u, Run(wow_pattern_rx, frame, 1));
  EXPECT_EQ(9u, Reason());
  EXPECT_EQ(1u, wow_pdev_ctx_get()->wake_vdev_id);
  EXPECT_EQ(1u, wow_pdev_ctx_get()->wake_extra);
}

}  // namespace

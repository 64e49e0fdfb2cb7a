// Subnet-change detection after a roam: the host's configuration, the
// probes to the gateway while the host sleeps, the gateway's answer and the
// timeout, and a new handoff ending a running detection.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "buf/wlan_buf.h"
#include "os/cmnos_time.h"
#include "sim/core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wow_cmds.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/roam/wlan_roam_subnet_detection.h"

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kAp[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
const uint8_t kGw[6] = {0x02, 0x47, 0x57, 0x00, 0x00, 0x01};
const uint8_t kOther[6] = {0x02, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};
const uint8_t kIp[4] = {192, 168, 1, 20}, kGwIp[4] = {192, 168, 1, 1};
const uint8_t kLl[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55};
const uint8_t kGwLl[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

std::vector<Bytes> g_sent;
const wlan_suppl_dev_ops kDevOps = {
    [](wlan_vdev*, wlan_peer*, uint32_t, wlan_buf_desc* b, uint32_t, uint32_t, void*) -> int {
      g_sent.emplace_back(b->data, b->data + b->length);
      wlan_buf_recycle_buffers(b);
      return 0;
    },
    nullptr};

void Put32(Bytes& b, uint32_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = (uint8_t)(v >> (8 * i));
}
// 0xb00c: TLV header, vdev, flags, MAC (4 + 2 bytes), IPv4, IPv6, count,
// interval, a stored word.
Bytes Cfg(uint32_t vdev, uint32_t flags, const uint8_t* mac, uint32_t count, uint32_t interval_ms) {
  Bytes t(52, 0);
  Put32(t, 4, vdev);
  Put32(t, 8, flags);
  Put32(t, 12, mac[0] | mac[1] << 8 | mac[2] << 16 | (uint32_t)mac[3] << 24);
  Put32(t, 16, mac[4] | mac[5] << 8);
  std::memcpy(&t[20], kGwIp, 4);
  std::memcpy(&t[24], kGwLl, 16);
  Put32(t, 40, count);
  Put32(t, 44, interval_ms);
  return t;
}
Bytes Notif(uint32_t type, uint32_t vdev) {
  Bytes r(8, 0);
  Put32(r, 0, type);
  Put32(r, 4, vdev);
  return r;
}
Bytes ArpReply(const uint8_t* smac) {
  Bytes f(14 + 28, 0);
  std::memcpy(&f[0], kOwn, 6);
  std::memcpy(&f[6], smac, 6);
  f[12] = 0x08;
  f[13] = 0x06;
  const uint8_t hdr[8] = {0, 1, 8, 0, 6, 4, 0, 2};
  std::memcpy(&f[14], hdr, 8);
  std::memcpy(&f[22], smac, 6);
  std::memcpy(&f[28], kGwIp, 4);
  std::memcpy(&f[32], kOwn, 6);
  std::memcpy(&f[38], kIp, 4);
  return f;
}
// A timer's expiry as its timebase would run it: taken off its list, then
// its callback.
void Fire(cmnos_timer& t) {
  (void)cmnos_timer_disarm(&t);
  t.callback(&t, t.arg);
}
uint64_t MsFromNow(const cmnos_timer& t) { return (t.expiry - cmnos_timetick_raw()) / (TIMER_TICKS_PER_SEC / 1000); }
bool Armed(const cmnos_timer& t) { return t.next != CMNOS_TIMER_NOT_ARMED; }

class SubnetDetect : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    wlan_buf_init(0);
    ASSERT_TRUE(wow_cmds::WmiUp());
    dev = std::make_unique<wlan_dev>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 2;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    g_wlan_dev = dev.get();
    v = dev->vdevs[0];
    v->type = WLAN_VDEV_TYPE_STA;
    v->state_flags = WLAN_VDEV_ST_UP;
    std::memcpy(v->mac_addr, kOwn, 6);
    std::memset(&bss, 0, sizeof bss);
    std::memcpy(bss.mac_addr, kAp, 6);
    v->bss_peer = &bss;
    wlan_vdev_set_ipv4_addr(v, kIp);
    wlan_vdev_set_ipv6_addr(v, kLl);
    _offldmgr_init(nullptr);
    (void)_wow_pdev_init(g_wlan_dev);
    wlan_suppl_dev_register(&kDevOps);
    g_sent.clear();
    wow_cmds::Suspend();  // the host sleeps
    ctx = wlan_roam_subnet_ctx_get();
    wlan_roam_subnet_detect_init(ctx, 2);
  }
  void TearDown() override {
    for (auto& r : ctx->recs)
      if (r.flags & WLAN_ROAM_SUBNET_F_RUNNING) (void)wlan_roam_subnet_notify(ctx, Notif(8, r.vdev_id).data());
    wow_cmds::Resume();
    wlan_suppl_dev_register(nullptr);
    g_wlan_dev = nullptr;
    EXPECT_EQ(0, sim::fatal_count());
  }
  wlan_roam_subnet_rec* Configure(uint32_t flags, const uint8_t* mac = kGw, uint32_t count = 3, uint32_t ms = 1000) {
    const Bytes c = Cfg(v->id, flags, mac, count, ms);
    EXPECT_EQ(0, wlan_roam_subnet_detect_config(ctx, c.data(), (uint32_t)c.size()));
    return wlan_roam_subnet_rec_of(ctx, v->id);
  }
  void Roamed() { (void)wlan_roam_subnet_notify(ctx, Notif(4, v->id).data()); }
  std::unique_ptr<wlan_dev> dev;
  wlan_vdev* v = nullptr;
  wlan_peer bss;
  wlan_roam_subnet_ctx* ctx = nullptr;
};

TEST_F(SubnetDetect, ConfigurationIsDecodedAndFreedByEmptyFlags) {
  wlan_roam_subnet_rec* r = Configure(1, kGw, 3, 1000);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0, std::memcmp(r->cfg.gw_mac, kGw, 6));
  EXPECT_EQ(0, std::memcmp(r->cfg.gw_ipv4, kGwIp, 4));
  EXPECT_EQ(0, std::memcmp(r->cfg.gw_ipv6, kGwLl, 16));
  EXPECT_EQ(3u, r->cfg.probe_count);
  EXPECT_EQ(1000u, r->cfg.probe_interval_ms);
  EXPECT_EQ(r, Configure(2)) << "a vdev keeps its record";
  Configure(0);
  EXPECT_EQ(nullptr, wlan_roam_subnet_rec_of(ctx, v->id));
  EXPECT_EQ(255, r->vdev_id);
  // Short, unknown-vdev and no-room configurations are refused.
  Bytes c = Cfg(v->id, 1, kGw, 3, 1000);
  EXPECT_NE(0, wlan_roam_subnet_detect_config(ctx, c.data(), 51));
  for (uint32_t id : {16u, 255u, 0x100u}) {
    c = Cfg(id, 1, kGw, 3, 1000);
    EXPECT_NE(0, wlan_roam_subnet_detect_config(ctx, c.data(), 52)) << id;
  }
  for (uint32_t id : {0u, 1u}) {
    c = Cfg(id, 1, kGw, 3, 1000);
    EXPECT_EQ(0, wlan_roam_subnet_detect_config(ctx, c.data(), 52));
  }
  c = Cfg(7, 1, kGw, 3, 1000);
  EXPECT_NE(0, wlan_roam_subnet_detect_config(ctx, c.data(), 52));
}

// Probe count 3, interval 1000 ms: the probe timer fires at once and then
// every second, three ARP requests in all (from the vdev's address for the
// gateway's, to the broadcast address); the timeout is 3 s out. (What the
// timeout and the gateway's answer give the handoff is shown end to end.)
TEST_F(SubnetDetect, ThreeArpProbesOneSecondApart) {
  wlan_roam_subnet_rec* r = Configure(1);
  Roamed();
  ASSERT_TRUE(r->flags & WLAN_ROAM_SUBNET_F_RUNNING);
  EXPECT_TRUE(r->flags & WLAN_ROAM_SUBNET_F_IPV4);
  EXPECT_TRUE(Armed(r->probe_timer));
  EXPECT_EQ(0u, MsFromNow(r->probe_timer));
  EXPECT_EQ(3000u, MsFromNow(r->timeout_timer));
  for (int i = 0; i < 4; ++i) {
    Fire(r->probe_timer);
    EXPECT_EQ(i < 3, Armed(r->probe_timer)) << i;
    if (i < 3) {
      EXPECT_EQ(1000u, MsFromNow(r->probe_timer));
    }
  }
  ASSERT_EQ(3u, g_sent.size()) << "probe count 3";
  for (const Bytes& f : g_sent) {
    ASSERT_EQ(42u, f.size());
    EXPECT_EQ(Bytes(6, 0xff), Bytes(f.begin(), f.begin() + 6));
    EXPECT_EQ(0x08, f[12]);
    EXPECT_EQ(0x06, f[13]);
    const uint8_t* a = &f[14];
    EXPECT_EQ(1, a[7]) << "a request";
    EXPECT_EQ(0, std::memcmp(a + 8, kOwn, 6));
    EXPECT_EQ(0, std::memcmp(a + 14, kIp, 4));
    EXPECT_EQ(0, std::memcmp(a + 18, kGw, 6));
    EXPECT_EQ(0, std::memcmp(a + 24, kGwIp, 4));
  }
  EXPECT_EQ(3, r->ipv4_probes);
}

// A vdev that is no longer up sends no probe; the detection still ends
// when the handoff does.
TEST_F(SubnetDetect, NoProbeFromAVdevThatIsDown) {
  wlan_roam_subnet_rec* r = Configure(1);
  Roamed();
  v->state_flags = 0;
  Fire(r->probe_timer);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(0, r->ipv4_probes);
  v->state_flags = WLAN_VDEV_ST_UP;
}

// Data slot 1 takes the vdev's unicast ARP frames while the host sleeps;
// through the offload manager's classification, another host's reply, a
// request from the gateway and a cut reply do not end detection, and no
// frame is taken from the clients behind it. (The gateway's own answer is
// shown end to end.)
TEST_F(SubnetDetect, ArpReplyOnTheDataPathReachesTheCheck) {
  wlan_roam_subnet_rec* r = Configure(1);
  Roamed();
  ASSERT_TRUE(r->flags & WLAN_ROAM_SUBNET_F_ARP_REG);
  const offldmgr_data_client& c = offldmgr_get_ctx()->data[1];
  ASSERT_NE(nullptr, c.handler);
  EXPECT_EQ(OFFLDMGR_PT_ARP, c.frame_mask);
  EXPECT_EQ(OFFLDMGR_CAST_UNICAST, c.cast_mask);
  EXPECT_EQ(1u << v->id, c.vdev_bitmap);
  auto offer = [&](Bytes f) {
    offldmgr_classify_rec rec;
    (void)_offldmgr_classify_frame(v->id, nullptr, f.data(), (uint32_t)f.size(), &rec, 2);
    EXPECT_EQ(0u, c.handler(c.ctx, v->id, 0, 0, f.data(), (uint32_t)f.size(), &rec)) << "the frame goes on";
  };
  offer(ArpReply(kOther));
  Bytes request = ArpReply(kGw);
  request[21] = 1;
  offer(request);
  Bytes cut = ArpReply(kGw);
  cut.resize(14 + 20);
  offer(cut);
  EXPECT_TRUE(r->flags & WLAN_ROAM_SUBNET_F_RUNNING);
  EXPECT_EQ(0, r->result);
  (void)wlan_roam_subnet_notify(ctx, Notif(8, v->id).data());
  EXPECT_EQ(nullptr, offldmgr_get_ctx()->data[1].handler) << "the slot is given back";
}

// IPv6: data slot 2 takes ICMPv6; a solicitation from the gateway and an
// advertisement from another host do not end detection.
TEST_F(SubnetDetect, NeighbourAdvertisementFromTheGateway) {
  wlan_roam_subnet_rec* r = Configure(2);
  Roamed();
  ASSERT_TRUE(r->flags & WLAN_ROAM_SUBNET_F_NS_REG);
  const offldmgr_data_client& c = offldmgr_get_ctx()->data[2];
  ASSERT_NE(nullptr, c.handler);
  EXPECT_EQ(OFFLDMGR_PT_ICMPV6, c.frame_mask);
  auto na = [](const uint8_t* smac, uint8_t type) {
    Bytes f(14 + 40 + 24, 0);
    std::memcpy(&f[0], kOwn, 6);
    std::memcpy(&f[6], smac, 6);
    f[12] = 0x86;
    f[13] = 0xdd;
    f[14] = 0x60;
    f[14 + 5] = 24;
    f[14 + 6] = 58;
    f[14 + 7] = 255;
    std::memcpy(&f[14 + 8], kGwLl, 16);
    std::memcpy(&f[14 + 24], kLl, 16);
    f[54] = type;
    std::memcpy(&f[54 + 8], kGwLl, 16);
    return f;
  };
  auto offer = [&](Bytes f) {
    offldmgr_classify_rec rec;
    (void)_offldmgr_classify_frame(v->id, nullptr, f.data(), (uint32_t)f.size(), &rec, 2);
    EXPECT_EQ(0u, c.handler(c.ctx, v->id, 0, 0, f.data(), (uint32_t)f.size(), &rec));
  };
  offer(na(kGw, 135));  // a solicitation, not an answer
  offer(na(kOther, 136));
  EXPECT_TRUE(r->flags & WLAN_ROAM_SUBNET_F_RUNNING);
  EXPECT_EQ(0, r->result);
  (void)wlan_roam_subnet_notify(ctx, Notif(64, v->id).data());
  EXPECT_FALSE(r->flags & WLAN_ROAM_SUBNET_F_RUNNING);
  EXPECT_EQ(nullptr, offldmgr_get_ctx()->data[2].handler);
}

TEST_F(SubnetDetect, StartConditions) {
  struct Case {
    const char* what;
    uint8_t wow;
    uint32_t flags;
    const uint8_t* mac;
    uint32_t count, ms;
    bool ipv4_addr;
    uint8_t expect_flags;  // running | family
  };
  const uint8_t zero[6] = {};
  const Case cases[] = {
      {"host awake", 0, 1, kGw, 3, 1000, true, 0},
      {"no probe count", 1, 1, kGw, 0, 1000, true, 0},
      {"interval 0", 1, 1, kGw, 3, 0, true, 0},
      {"IPv4 without an address falls to IPv6", 1, 3, kGw, 3, 1000, false,
       WLAN_ROAM_SUBNET_F_RUNNING | WLAN_ROAM_SUBNET_F_IPV6},
      {"IPv4 only without an address", 1, 1, kGw, 3, 1000, false, 0},
      {"zero gateway MAC", 1, 3, zero, 3, 1000, true, 0},
      {"IPv6", 1, 2, kGw, 3, 1000, true, WLAN_ROAM_SUBNET_F_RUNNING | WLAN_ROAM_SUBNET_F_IPV6},
      {"IPv4 first when both", 1, 3, kGw, 3, 1000, true, WLAN_ROAM_SUBNET_F_RUNNING | WLAN_ROAM_SUBNET_F_IPV4},
      {"a timeout of 65536 ms is 0 in 16 bits", 1, 1, kGw, 2, 32768, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    wow_cmds::HostTo(k.wow);
    const uint8_t none[4] = {};
    wlan_vdev_set_ipv4_addr(v, k.ipv4_addr ? kIp : none);
    wlan_roam_subnet_rec* r = Configure(k.flags, k.mac, k.count, k.ms);
    Roamed();
    EXPECT_EQ(k.expect_flags, r->flags & (WLAN_ROAM_SUBNET_F_RUNNING | WLAN_ROAM_SUBNET_F_IPV4 | WLAN_ROAM_SUBNET_F_IPV6));
    (void)wlan_roam_subnet_notify(ctx, Notif(8, v->id).data());
    EXPECT_EQ(0, r->flags & (WLAN_ROAM_SUBNET_F_RUNNING | WLAN_ROAM_SUBNET_F_ARP_REG | WLAN_ROAM_SUBNET_F_NS_REG));
  }
  // The timeout keeps its low 16 bits: 2 x 40000 ms is 14464 ms.
  wlan_vdev_set_ipv4_addr(v, kIp);
  wlan_roam_subnet_rec* r = Configure(1, kGw, 2, 40000);
  Roamed();
  EXPECT_EQ(14464u, MsFromNow(r->timeout_timer));
}

TEST_F(SubnetDetect, NewHandoffEndsDetectionWithoutResult) {
  wlan_roam_subnet_rec* r = Configure(2);
  Roamed();
  Fire(r->probe_timer);
  ASSERT_EQ(1u, g_sent.size());
  // A neighbour solicitation for the gateway's address, to its MAC address.
  const Bytes& f = g_sent[0];
  ASSERT_GE(f.size(), 14u + 40 + 24);
  EXPECT_EQ(0, std::memcmp(&f[0], kGw, 6));
  EXPECT_EQ(0x86, f[12]);
  EXPECT_EQ(0xdd, f[13]);
  EXPECT_EQ(58, f[14 + 6]);
  EXPECT_EQ(0, std::memcmp(&f[14 + 8], kLl, 16)) << "from the vdev's address";
  EXPECT_EQ(135, f[54]);
  EXPECT_EQ(0, std::memcmp(&f[54 + 8], kGwLl, 16));
  ASSERT_TRUE(r->flags & WLAN_ROAM_SUBNET_F_NS_REG);
  (void)wlan_roam_subnet_notify(ctx, Notif(32, v->id).data());
  EXPECT_EQ(0, r->result);
  EXPECT_EQ(0, r->flags & (WLAN_ROAM_SUBNET_F_RUNNING | WLAN_ROAM_SUBNET_F_NS_REG));
  EXPECT_EQ(nullptr, offldmgr_get_ctx()->data[2].handler);
  EXPECT_FALSE(Armed(r->timeout_timer));
  EXPECT_FALSE(Armed(r->probe_timer));
}

}  // namespace

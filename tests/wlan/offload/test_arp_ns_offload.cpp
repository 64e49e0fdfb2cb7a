// ARP and NS offload: the host's configuration (bounded by the arrays it
// sent), ARP replies and neighbour advertisements as they go out, the
// one-in-flight rule, malformed solicitations and the local ARP and NS
// frames other modules send.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_wire.h"
#include "sim/core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wow_cmds.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_arp_ns_offload.h"

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kAp[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
const uint8_t kPeer[6] = {0x02, 0x66, 0x77, 0x88, 0x99, 0x00};
const uint8_t kAlt[6] = {0x02, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};
const uint8_t kIp[4] = {192, 168, 1, 20}, kIp2[4] = {10, 0, 0, 7}, kPeerIp[4] = {192, 168, 1, 1};
const uint8_t kLl[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55};
const uint8_t kPeerLl[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

struct Sent {
  Bytes frame;
  void* ctx;
};
std::vector<Sent> g_sent;
int g_send_result = 0;
const wlan_suppl_dev_ops kDevOps = {
    [](wlan_vdev*, wlan_peer*, uint32_t, wlan_buf_desc* b, uint32_t, uint32_t, void* ctx) -> int {
      g_sent.push_back({Bytes(b->data, b->data + b->length), ctx});
      wlan_buf_recycle_buffers(b);
      return g_send_result;
    },
    nullptr};

// RFC 1071 over the IPv6 pseudo-header and an ICMPv6 message; 0 when the
// message's own checksum is right.
uint16_t Icmp6Sum(const uint8_t* ip, uint32_t plen) {
  uint32_t sum = 0;
  auto add = [&](const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 2) sum += (uint32_t)p[i] << 8 | (i + 1 < n ? p[i + 1] : 0);
  };
  add(ip + 8, 32);
  sum += plen + 58;
  add(ip + 40, plen);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return (uint16_t)~sum;
}

Bytes Eth(const uint8_t* dst, const uint8_t* src, uint16_t type, const Bytes& payload) {
  Bytes f(14 + payload.size(), 0);
  std::memcpy(&f[0], dst, 6);
  std::memcpy(&f[6], src, 6);
  f[12] = (uint8_t)(type >> 8);
  f[13] = (uint8_t)type;
  if (!payload.empty()) std::memcpy(&f[14], payload.data(), payload.size());
  return f;
}
Bytes ArpMsg(uint16_t op, const uint8_t* smac, const uint8_t* sip, const uint8_t* tip) {
  Bytes a = {0, 1, 8, 0, 6, 4, 0, (uint8_t)op};
  a.insert(a.end(), smac, smac + 6);
  a.insert(a.end(), sip, sip + 4);
  a.insert(a.end(), 6, 0);
  a.insert(a.end(), tip, tip + 4);
  return a;
}
// A solicitation for `target` from fe80::1 to `dst` with `opts`, checksum
// right unless `bad_csum`.
Bytes Ns(const uint8_t* target, const uint8_t* dst, const Bytes& opts = {}, bool bad_csum = false) {
  Bytes ip(40 + 24, 0);
  ip[0] = 0x60;
  ip.insert(ip.end(), opts.begin(), opts.end());
  const uint32_t plen = (uint32_t)(ip.size() - 40);
  ip[4] = (uint8_t)(plen >> 8);
  ip[5] = (uint8_t)plen;
  ip[6] = 58;
  ip[7] = 255;
  std::memcpy(&ip[8], kPeerLl, 16);
  std::memcpy(&ip[24], dst, 16);
  ip[40] = 135;
  std::memcpy(&ip[48], target, 16);
  const uint16_t cs = Icmp6Sum(ip.data(), plen);
  ip[42] = (uint8_t)(cs >> 8);
  ip[43] = (uint8_t)(cs ^ (bad_csum ? 1 : 0));
  uint8_t mc[6] = {0x33, 0x33, dst[12], dst[13], dst[14], dst[15]};
  return Eth(dst[0] == 0xff ? mc : kOwn, kPeer, 0x86DD, ip);
}
Bytes SolicitedNode(const uint8_t* a) {
  Bytes d = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xff, a[13], a[14], a[15]};
  return d;
}

class ArpNs : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    wlan_buf_init(0);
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
    _offldmgr_init(nullptr);
    (void)_wow_pdev_init(g_wlan_dev);
    wlan_arp_ns_offload_vdev_deinit(v);
    wlan_suppl_dev_register(&kDevOps);
    g_sent.clear();
    g_send_result = 0;
  }
  void TearDown() override {
    wlan_suppl_dev_register(nullptr);
    g_wlan_dev = nullptr;
    EXPECT_EQ(0, sim::fatal_count());
  }
  // 0x17001: the NS tuples (address, flags) in the fixed array (first two)
  // and the extended array (the rest), `ext_count` as the fixed word says.
  struct NsT {
    const uint8_t* addr;
    uint32_t flags;
  };
  struct ArpT {
    const uint8_t* ip;
    uint32_t flags;
  };
  void Config(const std::vector<NsT>& ns, const std::vector<ArpT>& arp, int ext_count = -1) {
    const size_t n_fixed = ns.size() < 2 ? ns.size() : 2;
    const uint32_t n_ext = (uint32_t)(ns.size() - n_fixed);
    uint32_t fixed[4] = {WMITLV_TAG_ARP_NS_OFFLOAD_CMD << 16 | 12, 0, 0,
                         ext_count < 0 ? n_ext : (uint32_t)ext_count};
    auto ns_bytes = [&](size_t from, size_t to) {
      Bytes b((to - from) * 80, 0);
      for (size_t i = from; i < to; ++i) {
        uint8_t* t = &b[(i - from) * 80];
        std::memcpy(t + 4, &ns[i].flags, 4);
        std::memcpy(t + 8, ns[i].addr, 16);
        std::memcpy(t + 72, kAlt, 6);
      }
      return b;
    };
    fixed_ns = ns_bytes(0, n_fixed);
    ext_ns = ns_bytes(n_fixed, ns.size());
    arps = Bytes(arp.size() * 24, 0);
    for (size_t i = 0; i < arp.size(); ++i) {
      std::memcpy(&arps[i * 24 + 4], &arp[i].flags, 4);
      std::memcpy(&arps[i * 24 + 8], arp[i].ip, 4);
      std::memcpy(&arps[i * 24 + 12], kAlt, 6);
    }
    wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
    e[0] = {fixed, 1, 0};
    e[1] = {fixed_ns.empty() ? nullptr : fixed_ns.data(), (uint32_t)n_fixed, 0};
    e[2] = {arps.empty() ? nullptr : arps.data(), (uint32_t)arp.size(), 0};
    e[3] = {ext_ns.empty() ? nullptr : ext_ns.data(), n_ext, 0};
    _arp_ns_offload_dispatch_wmi_cmd(nullptr, WMI_ARP_NS_OFFLOAD_CMDID, e, 0);
  }
  uint32_t Run(offldmgr_data_fn fn, Bytes f, uint8_t fwd_all = 0) {
    offldmgr_classify_rec rec;
    _offldmgr_classify_frame(0, nullptr, f.data(), (uint32_t)f.size(), &rec, 2);
    rec.fwd_all = fwd_all;
    return fn(nullptr, 0, 0, 0, f.data(), (uint32_t)f.size(), &rec);
  }
  void Done() {
    ASSERT_FALSE(g_sent.empty());
    auto* d = static_cast<wal_local_txcomp_ctx*>(g_sent.back().ctx);
    ASSERT_NE(nullptr, d);
    d->done(d->arg, 0);
  }
  std::unique_ptr<wlan_dev> dev;
  wlan_vdev* v = nullptr;
  wlan_peer bss;
  Bytes fixed_ns, ext_ns, arps;
};

TEST_F(ArpNs, ArpRequestForAConfiguredAddressIsAnsweredOnceAtATime) {
  Config({}, {{kIp, 1}, {kIp2, 1 | 2}});
  arp_ns_vdev_ctx* c = wlan_arp_ns_offload_ctx_of(0);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(2u, c->arp_count);
  EXPECT_EQ(ARP_NS_EN_ARP, c->enable);
  EXPECT_EQ(1u, offldmgr_get_ctx()->data[3].vdev_bitmap);
  EXPECT_EQ(0, std::memcmp(kIp, wlan_vdev_get_ipv4_addr(v), 4));

  const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(1u, Run(_arp_offload_proc_frame, Eth(bcast, kPeer, 0x0806, ArpMsg(1, kPeer, kPeerIp, kIp))));
  ASSERT_EQ(1u, g_sent.size());
  const Bytes& r = g_sent[0].frame;
  ASSERT_EQ(42u, r.size());
  const Bytes want = [] {
    Bytes a = Eth(kPeer, kOwn, 0x0806, {0, 1, 8, 0, 6, 4, 0, 2});
    a.insert(a.end(), kOwn, kOwn + 6);
    a.insert(a.end(), kIp, kIp + 4);
    a.insert(a.end(), kPeer, kPeer + 6);
    a.insert(a.end(), kPeerIp, kPeerIp + 4);
    return a;
  }();
  EXPECT_EQ(want, r);
  // While the reply is in flight a second request is dropped unanswered.
  EXPECT_EQ(1u, Run(_arp_offload_proc_frame, Eth(bcast, kPeer, 0x0806, ArpMsg(1, kPeer, kPeerIp, kIp))));
  EXPECT_EQ(1u, g_sent.size());
  Done();
  // The second entry answers with its own MAC (flag bit 1).
  EXPECT_EQ(1u, Run(_arp_offload_proc_frame, Eth(bcast, kPeer, 0x0806, ArpMsg(1, kPeer, kPeerIp, kIp2))));
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(0, std::memcmp(&g_sent[1].frame[14 + 8], kAlt, 6));
  Done();

  const uint8_t other[4] = {192, 168, 1, 99}, high[4] = {224, 0, 0, 1};
  const uint8_t mcast_mac[6] = {0x03, 1, 2, 3, 4, 5}, zero_mac[6] = {};
  const struct {
    const char* what;
    Bytes frame;
    uint32_t verdict;
  } cases[] = {
      {"another address: dropped", Eth(bcast, kPeer, 0x0806, ArpMsg(1, kPeer, kPeerIp, other)), 1},
      {"a reply to someone else", Eth(kOwn, kPeer, 0x0806, ArpMsg(2, kPeer, kPeerIp, other)), 0},
      {"a reply to us: not answered", Eth(kOwn, kPeer, 0x0806, ArpMsg(2, kPeer, kPeerIp, kIp)), 0},
      {"multicast sender", Eth(bcast, kPeer, 0x0806, ArpMsg(1, mcast_mac, kPeerIp, kIp)), 0},
      {"zero sender", Eth(bcast, kPeer, 0x0806, ArpMsg(1, zero_mac, kPeerIp, kIp)), 0},
      {"target above 223", Eth(bcast, kPeer, 0x0806, ArpMsg(1, kPeer, kPeerIp, high)), 0},
      {"opcode 3", Eth(bcast, kPeer, 0x0806, ArpMsg(3, kPeer, kPeerIp, kIp)), 0},
      {"truncated", [&] {
         Bytes f = Eth(bcast, kPeer, 0x0806, ArpMsg(1, kPeer, kPeerIp, kIp));
         f.resize(f.size() - 1);
         return f;
       }(), 0},
  };
  for (const auto& k : cases) EXPECT_EQ(k.verdict, Run(_arp_offload_proc_frame, k.frame)) << k.what;
  EXPECT_EQ(2u, g_sent.size());
  EXPECT_EQ(1u, c->arp_dropped);

  // Forward-all while the data path sleeps: the host is woken, verdict 4.
  wow_cmds::Suspend();
  EXPECT_EQ(4u, Run(_arp_offload_proc_frame, Eth(bcast, kPeer, 0x0806, ArpMsg(1, kPeer, kPeerIp, kIp)), 1));
  EXPECT_EQ(57u, wow_cmds::WakeReason());
  Done();
  // A refused send leaves nothing pending.
  g_send_result = -1;
  EXPECT_EQ(0u, Run(_arp_offload_proc_frame, Eth(bcast, kPeer, 0x0806, ArpMsg(1, kPeer, kPeerIp, kIp))));
  EXPECT_EQ(0, c->arp_reply_pending);
  // No BSS peer: consumed.
  v->bss_peer = nullptr;
  EXPECT_EQ(1u, Run(_arp_offload_proc_frame, Eth(bcast, kPeer, 0x0806, ArpMsg(1, kPeer, kPeerIp, kIp))));
}

TEST_F(ArpNs, NeighbourSolicitationIsAnsweredWithAnAdvertisement) {
  Config({{kLl, 1}}, {});
  EXPECT_EQ(ARP_NS_EN_NS, wlan_arp_ns_offload_ctx_of(0)->enable);
  EXPECT_EQ(0, std::memcmp(kLl, wlan_vdev_get_ipv6_addr(v), 16));
  const Bytes sn = SolicitedNode(kLl);
  const Bytes slla = {1, 1, kPeer[0], kPeer[1], kPeer[2], kPeer[3], kPeer[4], kPeer[5]};
  EXPECT_EQ(1u, Run(_ns_offload_proc_frame, Ns(kLl, sn.data(), slla)));
  ASSERT_EQ(1u, g_sent.size());
  const Bytes& na = g_sent[0].frame;
  ASSERT_EQ(14u + 72u, na.size());
  EXPECT_EQ(0, std::memcmp(&na[0], kPeer, 6));
  EXPECT_EQ(0, std::memcmp(&na[6], kOwn, 6));
  EXPECT_EQ(0x86, na[12]);
  EXPECT_EQ(0xDD, na[13]);
  const uint8_t* ip = &na[14];
  EXPECT_EQ(0x60, ip[0]);
  EXPECT_EQ(32, ip[4] << 8 | ip[5]);
  EXPECT_EQ(58, ip[6]);
  EXPECT_EQ(255, ip[7]);
  EXPECT_EQ(0, std::memcmp(ip + 8, kLl, 16));
  EXPECT_EQ(0, std::memcmp(ip + 24, kPeerLl, 16));
  EXPECT_EQ(136, ip[40]);
  EXPECT_EQ(0x60, ip[44]);  // Solicited and Override
  EXPECT_EQ(0, std::memcmp(ip + 48, kLl, 16));
  EXPECT_EQ(2, ip[64]);
  EXPECT_EQ(1, ip[65]);
  EXPECT_EQ(0, std::memcmp(ip + 66, kOwn, 6));
  EXPECT_EQ(0, Icmp6Sum(ip, 32));
  // Pending: the next one is dropped; after the completion it is answered.
  EXPECT_EQ(1u, Run(_ns_offload_proc_frame, Ns(kLl, kLl)));
  EXPECT_EQ(1u, g_sent.size());
  Done();
  EXPECT_EQ(1u, Run(_ns_offload_proc_frame, Ns(kLl, kLl)));
  EXPECT_EQ(2u, g_sent.size());
  Done();

  const uint8_t other[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x99};
  const Bytes wrong_sn = SolicitedNode(other);
  const struct {
    const char* what;
    Bytes frame;
  } refused[] = {
      {"zero-length option", Ns(kLl, sn.data(), {1, 0, 0, 0, 0, 0, 0, 0})},
      {"option longer than the rest", Ns(kLl, sn.data(), {1, 2, 0, 0, 0, 0, 0, 0})},
      {"bad checksum", Ns(kLl, sn.data(), slla, true)},
      {"another target", Ns(other, kLl)},
      {"solicited-node group of another address", Ns(kLl, wrong_sn.data())},
  };
  for (const auto& k : refused) EXPECT_EQ(0u, Run(_ns_offload_proc_frame, k.frame)) << k.what;
  EXPECT_EQ(2u, g_sent.size());
}

TEST_F(ArpNs, ConfigurationIsBoundedByTheArraysAndFlagsSelectTheEntries) {
  std::vector<uint8_t> addrs(16 * 16, 0);
  std::vector<NsT> ns;
  for (uint32_t i = 0; i < 16; ++i) {
    addrs[i * 16] = 0x20;
    addrs[i * 16 + 1] = 0x01;
    addrs[i * 16 + 15] = (uint8_t)(i + 1);
    ns.push_back({&addrs[i * 16], 1});
  }
  // Two fixed and five extended tuples.
  Config(std::vector<NsT>(ns.begin(), ns.begin() + 7), {});
  arp_ns_vdev_ctx* c = wlan_arp_ns_offload_ctx_of(0);
  EXPECT_EQ(7u, c->ns_count);
  // Count 15 ignores every extended tuple.
  Config(std::vector<NsT>(ns.begin(), ns.begin() + 16), {}, 15);
  EXPECT_EQ(2u, c->ns_count);
  // A count beyond what the array holds takes only what was sent.
  Config(std::vector<NsT>(ns.begin(), ns.begin() + 4), {}, 14);
  EXPECT_EQ(4u, c->ns_count);
  // Invalid entries and those with flag bit 2 are skipped.
  Config({{ns[0].addr, 0}, {ns[1].addr, 1 | 4}, {ns[2].addr, 1}}, {{kIp, 0}});
  EXPECT_EQ(1u, c->ns_count);
  EXPECT_EQ(0, std::memcmp(c->ns[0].addr, ns[2].addr, 16));
  EXPECT_EQ(0u, c->arp_count);
  EXPECT_EQ(0u, offldmgr_get_ctx()->data[3].vdev_bitmap);
  // No entry at all: both clients go.
  Config({}, {});
  EXPECT_EQ(0u, c->enable);
  EXPECT_EQ(0u, offldmgr_get_ctx()->data[4].vdev_bitmap);
  // An unknown vdev changes nothing.
  wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
  uint32_t fixed[4] = {WMITLV_TAG_ARP_NS_OFFLOAD_CMD << 16 | 12, 0, 9, 0};
  e[0] = {fixed, 1, 0};
  _arp_ns_offload_dispatch_wmi_cmd(nullptr, WMI_ARP_NS_OFFLOAD_CMDID, e, 0);
  EXPECT_EQ(nullptr, wlan_arp_ns_offload_ctx_of(9));
}

TEST_F(ArpNs, LocalArpAndNsFrames) {
  wal_local_txcomp_ctx done = {nullptr, nullptr};
  const uint8_t tmac[6] = {0x02, 1, 2, 3, 4, 5};
  const struct {
    uint32_t request, broadcast;
    const uint8_t* dst;
    uint8_t op;
  } cases[] = {
      {1, 1, nullptr, 1},
      {1, 0, kAp, 1},
      {0, 0, kAp, 2},
  };
  const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  for (const auto& k : cases) {
    g_sent.clear();
    EXPECT_EQ(0, _arp_ns_offload_send_local_arp(v, kIp, kPeerIp, tmac, 0, &done, k.request, k.broadcast));
    ASSERT_EQ(1u, g_sent.size());
    const Bytes& f = g_sent[0].frame;
    ASSERT_EQ(42u, f.size());
    EXPECT_EQ(0, std::memcmp(&f[0], k.dst ? k.dst : bcast, 6));
    EXPECT_EQ(0, std::memcmp(&f[6], kOwn, 6));
    EXPECT_EQ(k.op, f[14 + 7]);
    EXPECT_EQ(0, std::memcmp(&f[14 + 8], kOwn, 6));
    EXPECT_EQ(0, std::memcmp(&f[14 + 14], kIp, 4));
    EXPECT_EQ(0, std::memcmp(&f[14 + 18], tmac, 6));
    EXPECT_EQ(0, std::memcmp(&f[14 + 24], kPeerIp, 4));
    EXPECT_EQ(&done, g_sent[0].ctx);
  }
  g_sent.clear();
  EXPECT_EQ(0, _arp_ns_offload_send_local_ns(v, kLl, kPeerLl, kAp, 0, &done));
  ASSERT_EQ(1u, g_sent.size());
  const uint8_t* ip = &g_sent[0].frame[14];
  EXPECT_EQ(135, ip[40]);
  EXPECT_EQ(0, std::memcmp(ip + 8, kLl, 16));
  EXPECT_EQ(0, std::memcmp(ip + 24, kPeerLl, 16));
  EXPECT_EQ(0, std::memcmp(ip + 48, kPeerLl, 16));
  EXPECT_EQ(1, ip[64]);
  EXPECT_EQ(0, std::memcmp(ip + 66, kOwn, 6));
  EXPECT_EQ(0, Icmp6Sum(ip, 32));
  // No BSS peer: nothing sent.
  v->bss_peer = nullptr;
  EXPECT_NE(0, _arp_ns_offload_send_local_arp(v, kIp, kPeerIp, tmac, 0, &done, 1, 1));
}

// 0x17002 and 0x17003: the frame is bounded by the byte array the host
// sent and by 256 bytes; the entry sends on its timer while the vdev is up.
TEST_F(ArpNs, KeepaliveEntriesTakeBoundedFramesAndFollowTheirVdev) {
  auto start = [&](uint32_t vdev, uint32_t index, uint32_t period, uint32_t len, const Bytes& frame) {
    uint32_t fixed[5] = {WMITLV_TAG_ARP_NS_KEEPALIVE_START_CMD << 16 | 16, vdev, index, period, len};
    Bytes f = frame;
    wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
    e[0] = {fixed, 1, 0};
    e[1] = {f.empty() ? nullptr : f.data(), (uint32_t)f.size(), 0};
    _arp_ns_offload_dispatch_wmi_cmd(nullptr, WMI_ARP_NS_KEEPALIVE_START_CMDID, e, 0);
  };
  auto stop = [&](uint32_t vdev, uint32_t index) {
    uint32_t fixed[3] = {WMITLV_TAG_ARP_NS_KEEPALIVE_STOP_CMD << 16 | 8, vdev, index};
    wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
    e[0] = {fixed, 1, 0};
    _arp_ns_offload_dispatch_wmi_cmd(nullptr, WMI_ARP_NS_KEEPALIVE_STOP_CMDID, e, 0);
  };
  auto armed = [](const arp_ns_keepalive_entry* e) { return e->timer.next != CMNOS_TIMER_NOT_ARMED; };
  const Bytes frame = Eth(kAp, kOwn, 0x0800, Bytes(50, 0x42));
  arp_ns_keepalive_entry* e = arp_ns_keepalive_entry_of(1);
  ASSERT_NE(nullptr, e);
  // Refused: a frame longer than its array, one above 256 bytes, index 8, period 0.
  start(0, 1, 10, (uint32_t)frame.size() + 1, frame);
  start(0, 1, 10, 257, Bytes(300, 1));
  start(0, 8, 10, (uint32_t)frame.size(), frame);
  start(0, 1, 0, (uint32_t)frame.size(), frame);
  EXPECT_EQ(1, e->stopped);
  EXPECT_EQ(nullptr, arp_ns_keepalive_entry_of(8));

  start(0, 1, 10, (uint32_t)frame.size(), frame);
  EXPECT_EQ(0, e->stopped);
  EXPECT_EQ(10u, e->period_s);
  EXPECT_TRUE(armed(e));
  EXPECT_EQ(sim::us_to_ticks(10'000'000), e->timer.expiry - sim::clock_ticks());  // 10 s
  arp_ns_keepalive_timer_cb(&e->timer, e);
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(frame, g_sent[0].frame);
  EXPECT_TRUE(armed(e));
  // Down disarms, up re-arms.
  wlan_vdev_event down = {WLAN_VDEV_EV_DOWN, 0, 0}, up = {WLAN_VDEV_EV_UP, 0, 0};
  wlan_vdev_deliver_notif(v, &down);
  EXPECT_FALSE(armed(e));
  wlan_vdev_deliver_notif(v, &up);
  EXPECT_TRUE(armed(e));
  // A vdev that is not up sends nothing.
  v->state_flags &= (uint16_t)~WLAN_VDEV_ST_UP;
  arp_ns_keepalive_timer_cb(&e->timer, e);
  EXPECT_EQ(1u, g_sent.size());
  v->state_flags |= WLAN_VDEV_ST_UP;
  stop(0, 1);
  EXPECT_EQ(1, e->stopped);
  EXPECT_FALSE(armed(e));
  EXPECT_EQ(nullptr, v->notif_head);  // no running entry left: the handler went
}

}  // namespace

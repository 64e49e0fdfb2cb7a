// The IP accelerator's receive path end to end: the firmware booted over
// WMI with the offload on, the accelerator's rings configured over HTT
// before the host's receive ring, an associated station sending from the
// air. The remote ring takes buffers from the accelerator (provider 4)
// before the host's (provider 5); a frame the MAC received into an
// accelerator buffer is indicated into the accelerator's indication ring
// (host/ipa reads it), a frame in a host buffer to the host over HTT.
#include <algorithm>
#include <cstring>
#include <set>

#include "e2e_rx_station.h"
#include "hostif/ce/copy_engine.h"
#include "hostif/htt/htt_api.h"
#include "hostif/htt/ipa/wdi_ipa.h"
#include "ipa/ipa_peer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "tovu_mem.h"
#include "wal/core/wal_soc_dp.h"
#include "wal/datapath/rx/wal_rx_msdu.h"

namespace e2e {
namespace {

using namespace rx_station;
using host::ipa::Bytes;

constexpr uint32_t kIpaPosted = 100;

class IpaRxE2E : public RxStationE2E {
 protected:
  void options(host::wmi::BringupOptions&) override { wal_soc_ipa_offload_enable = 1; }
  void before_rx_ring() override {
    ipa = std::make_unique<host::ipa::IpaPeer>(wmi->ce(), [this](const Bytes& m) { return wmi->htc().send(ep, m); });
    host::ipa::Config c;
    c.rx_size = 128;
    c.rx_buf_bytes = kBufSize;
    ASSERT_TRUE(ipa->setup(c));
    ASSERT_TRUE(ipa->configure());
    settle();
    ASSERT_TRUE(wdi_ipa_get_view().configured);
    ASSERT_EQ(kIpaPosted, ipa->post_rx(kIpaPosted));
  }
  void SetUp() override {
    RxStationE2E::SetUp();
    if (HasFatalFailure()) return;
    // The remote ring's first refill found the accelerator's producer
    // index unknown and took the host's buffers for every entry.
    ring2 = sim::hw::mac::ring_view(0, WAL_RX_RING_REMOTE).size;
    ASSERT_LT(0u, ring2);
    ASSERT_LT(ring2, kIpaPosted);
    ASSERT_EQ(0, sim::fatal_count());
  }
  // The frames that use the host's buffers of the ring's first refill: the
  // entries they free take the accelerator's.
  uint16_t fill_with_accelerator_buffers() {
    uint16_t sn = 0;
    for (; sn < ring2; ++sn) send(frame(sn, 0x21));
    return sn;
  }
  // Lets the firmware run; returns HTT's receive indications to the host,
  // and hands the accelerator's messages (type 20) to its peer.
  std::vector<hh::RxInd> settle() {
    std::vector<hh::RxInd> out;
    for (int round = 0; round < 4; ++round) {
      EXPECT_TRUE(sim::wait_idle());
      wmi->pump();
      while (auto r = wmi->htc().take(ep)) {
        if (auto ind = hh::parse_rx_ind(r->payload))
          out.push_back(*ind);
        else
          ipa->on_t2h(r->payload);
      }
    }
    EXPECT_TRUE(sim::wait_idle());
    return out;
  }
  // The station's frame `sn` of one MSDU, `body` bytes of `fill`.
  std::vector<uint8_t> frame(uint16_t sn, uint8_t fill, size_t body = 300) {
    return air::data(kBss, kSta, kBss, true, 3, {air::llc(0x0800, body, fill)}, sn);
  }
  // An A-MSDU of `n` MSDUs as the MAC splits it (the first part holds the
  // 802.11 header): one delivery of `n` MSDUs.
  std::vector<hh::RxInd> send_amsdu(uint16_t sn, uint32_t n, std::vector<host::ipa::RxInd>* to_ipa) {
    std::vector<std::vector<uint8_t>> parts(n, air::llc(0x0800, 200, (uint8_t)sn));
    parts[0] = frame(sn, (uint8_t)sn, 200);
    parts[0][24] |= 0x80;  // the A-MSDU bit of QoS control
    // The MAC's receive interrupt is held until every part is in the rings,
    // so the firmware's pass does not take entries the model still reads.
    std::vector<uint32_t> raised;
    sim::hw::mac::set_irq_handler([&raised](uint32_t intr) { raised.push_back(intr); });
    EXPECT_TRUE(peer.send_msdus(parts, 2));
    sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
    std::sort(raised.begin(), raised.end());
    raised.erase(std::unique(raised.begin(), raised.end()), raised.end());
    for (uint32_t intr : raised) sim::intr_fire_async(intr);
    auto inds = settle();
    auto got = ipa->reap_rx();
    to_ipa->insert(to_ipa->end(), got.begin(), got.end());
    return inds;
  }
  // Sends a frame; returns the host's indications and appends the
  // accelerator's to `to_ipa`.
  std::vector<hh::RxInd> send(const std::vector<uint8_t>& f, std::vector<host::ipa::RxInd>* to_ipa = nullptr) {
    EXPECT_TRUE(peer.send(f, 2));
    auto inds = settle();
    auto got = ipa->reap_rx();
    if (to_ipa) to_ipa->insert(to_ipa->end(), got.begin(), got.end());
    return inds;
  }
  // True when the accelerator's buffer at `addr` starts with `f`'s bytes:
  // the indication names the frame itself, not the buffer's start.
  bool starts_with(uint64_t addr, const std::vector<uint8_t>& f) {
    const uint8_t* b = wmi->ce().virt(addr);
    return b && std::memcmp(b, f.data(), f.size()) == 0;
  }
  void ExpectClean() {
    EXPECT_TRUE(wmi->errors().empty());
    EXPECT_EQ(0, sim::fatal_count());
    EXPECT_EQ(0u, ipa->rx_bad()) << "every indication names a buffer the accelerator posted";
  }
  std::unique_ptr<host::ipa::IpaPeer> ipa;
  uint32_t ring2 = 0;  // entries of the remote ring
};

// Host and accelerator buffers interleave on the remote ring: each frame
// goes to the owner of the buffer it was received into, whole, with its
// length and the station's vdev; the accelerator's buffers come back into
// the ring as the accelerator posts them.
TEST_F(IpaRxE2E, FramesGoToTheOwnerOfTheBufferTheyWereReceivedInto) {
  std::vector<host::ipa::RxInd> to_ipa;
  std::vector<uint64_t> to_host;
  std::vector<std::vector<uint8_t>> frames;
  for (uint16_t sn = 0; sn < 70; ++sn) {
    frames.push_back(frame(sn, (uint8_t)(0x10 + sn)));
    const size_t before = to_ipa.size();
    for (const auto& ind : send(frames.back(), &to_ipa)) {
      EXPECT_EQ(peer_id, ind.peer_id);
      for (const auto& m : ind.msdus) {
        to_host.push_back(m.paddr);
        EXPECT_TRUE(buffer_holds(m.paddr, frames.back())) << sn;
      }
    }
    for (size_t i = before; i < to_ipa.size(); ++i) {
      EXPECT_TRUE(starts_with(to_ipa[i].addr, frames.back())) << sn;
      EXPECT_EQ(frames.back().size(), to_ipa[i].len) << sn;
      EXPECT_EQ(0, to_ipa[i].vdev);
    }
    EXPECT_EQ(sn + 1u, to_ipa.size() + to_host.size()) << "frame " << sn << " reached exactly one owner";
    ipa->post_rx(1);
  }
  // The host's buffers of the first refill, then the accelerator's (asked
  // first for every entry freed).
  EXPECT_EQ(ring2, to_host.size());
  EXPECT_EQ(70u - ring2, to_ipa.size());
  const std::set<uint64_t> ipa_addrs = [&] {
    std::set<uint64_t> s;
    for (const auto& i : to_ipa) s.insert(i.addr);
    return s;
  }();
  for (uint64_t a : to_host) EXPECT_EQ(0u, ipa_addrs.count(a)) << "no accelerator buffer reaches the host";
  EXPECT_EQ(70u - ring2, htt_tgt_rx_event_stat(HTT_RX_STAT_IPA_INDICATED));
  EXPECT_EQ(0u, htt_tgt_rx_event_stat(HTT_RX_STAT_IPA_RETURNED));
  EXPECT_EQ(70u - ring2, wdi_ipa_get_view().rx_forwarded);
  ExpectClean();
}

// The MSDUs of one A-MSDU are one delivery: up to 4 go to the accelerator
// at once, 5 to 56 wait for more or for the 2-millisecond flush timer.
TEST_F(IpaRxE2E, AnAmsduOfTenWaitsForTheFlushTimer) {
  uint16_t sn = fill_with_accelerator_buffers();
  std::vector<host::ipa::RxInd> to_ipa;
  EXPECT_TRUE(send_amsdu(sn++, 3, &to_ipa).empty());
  EXPECT_EQ(3u, to_ipa.size()) << "a batch of 3 goes at once";
  EXPECT_TRUE(send_amsdu(sn++, 10, &to_ipa).empty());
  EXPECT_EQ(3u, to_ipa.size()) << "a batch of 10 waits";
  sim::clock_advance_us(2000);
  settle();
  auto flushed = ipa->reap_rx();
  ASSERT_EQ(10u, flushed.size());
  EXPECT_EQ(1u, wdi_ipa_get_view().rx_timeouts);
  // Each subframe's indication names its own buffer with its MSDU's length.
  std::set<uint64_t> bufs;
  for (const auto& i : flushed) {
    bufs.insert(i.addr);
    EXPECT_GE(i.len, 208);
  }
  EXPECT_EQ(10u, bufs.size());
  EXPECT_EQ(13u, to_ipa.size() + flushed.size());
  ExpectClean();
}

// While the accelerator's receive is suspended, frames in its buffers are
// indicated to nobody: the buffers go back to the remote ring (counted) and
// take frames again after the resume; frames in host buffers still reach
// the host.
TEST_F(IpaRxE2E, SuspendedFramesInAcceleratorBuffersReturnTheBufferToTheRing) {
  uint16_t sn = fill_with_accelerator_buffers();
  ASSERT_TRUE(ipa->op(2));
  settle();
  auto r = ipa->take_ops();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(2, r[0].op);
  std::vector<host::ipa::RxInd> to_ipa;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(send(frame(sn++, 0x32), &to_ipa).empty());
  EXPECT_TRUE(to_ipa.empty());
  EXPECT_EQ(4u, htt_tgt_rx_event_stat(HTT_RX_STAT_IPA_RETURNED));
  ASSERT_TRUE(ipa->op(3));
  settle();
  r = ipa->take_ops();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(3, r[0].op);
  // Round the ring: every frame is indicated to the accelerator, the
  // returned buffers among them.
  uint32_t host_msdus = 0;
  for (int i = 0; i < 64; ++i) {
    for (const auto& ind : send(frame(sn++, 0x33), &to_ipa)) host_msdus += (uint32_t)ind.msdus.size();
    ipa->post_rx(1);
  }
  EXPECT_EQ(64u, to_ipa.size() + host_msdus);
  EXPECT_EQ(0u, host_msdus);
  EXPECT_EQ(4u, htt_tgt_rx_event_stat(HTT_RX_STAT_IPA_RETURNED));
  ExpectClean();
}

// A buffer address of 0 in the accelerator's buffer ring is refused: its
// ring entry closes up behind the buffers that came with it, and the frames
// land in real buffers.
TEST_F(IpaRxE2E, AnEmptyAddressFromTheAcceleratorIsNotLentToTheMac) {
  // The second buffer the firmware will fetch has no address.
  const uint32_t next = wdi_ipa_get_view().rx_buf_idx;
  uint8_t* e = wmi->ce().virt(ipa->rx_buf_ring()) + 8u * ((next + 1) % ipa->config().rx_size);
  std::memset(e, 0, 8);
  const uint32_t bad = wdi_ipa_get_view().rx_bad_bufs;
  uint16_t sn = 0;
  std::vector<host::ipa::RxInd> to_ipa;
  uint32_t host_msdus = 0;
  for (int i = 0; i < 40; ++i)
    for (const auto& ind : send(frame(sn++, 0x42), &to_ipa)) host_msdus += (uint32_t)ind.msdus.size();
  EXPECT_EQ(bad + 1, wdi_ipa_get_view().rx_bad_bufs);
  EXPECT_EQ(1u, pdev->rx_ctxt->counters.empty_refill);
  EXPECT_EQ(40u, to_ipa.size() + host_msdus);
  for (const auto& i : to_ipa) EXPECT_NE(0u, i.addr);
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_TRUE(wmi->errors().empty());
}

// A buffer address in the accelerator's buffer ring that names the
// firmware's own memory (its data section, one of its memory regions, or
// such a region under the copy engines' firmware bit) is refused like an
// empty one: the MAC never writes a received frame there.
TEST_F(IpaRxE2E, AnAddressInFirmwareMemoryFromTheAcceleratorIsNotLentToTheMac) {
  ASSERT_NE(nullptr, __start_wlan_data);
  const plat_mem_region* region = nullptr;
  for (const plat_mem_region& r : g_plat_mem_region)
    if (r.size >= 0x2000 && r.phys_base) region = &r;
  ASSERT_NE(nullptr, region);
  const struct {
    const char* what;
    uint64_t addr;
    uint8_t* fw;  // the firmware's bytes the address names
  } cases[] = {
      {"data section", tovu_lookup_physaddr_64((uintptr_t)__start_wlan_data + 0x100), (uint8_t*)__start_wlan_data + 0x100},
      {"memory region", region->phys_base + 0x1000, (uint8_t*)region->virt_base + 0x1000},
      {"memory region, firmware bit", (region->phys_base + 0x1000) | CE_FW_PHYS_BIT, (uint8_t*)region->virt_base + 0x1000},
  };
  uint16_t sn = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(0u, c.addr);
    std::vector<uint8_t> before(c.fw, c.fw + 64);
    // The next buffer the firmware fetches names firmware memory.
    const uint32_t next = wdi_ipa_get_view().rx_buf_idx;
    const uint64_t a = c.addr + 4ull * wal_rx_buf_offset_words();
    std::memcpy(wmi->ce().virt(ipa->rx_buf_ring()) + 8u * (next % ipa->config().rx_size), &a, 8);
    const uint32_t bad = wdi_ipa_get_view().rx_bad_bufs;
    std::vector<host::ipa::RxInd> to_ipa;
    for (int i = 0; i < 40; ++i) {
      send(frame(sn++, 0x43), &to_ipa);
      ipa->post_rx(1);
    }
    EXPECT_EQ(bad + 1, wdi_ipa_get_view().rx_bad_bufs);
    EXPECT_EQ(0, std::memcmp(before.data(), c.fw, before.size())) << "a frame was written into firmware memory";
    for (const auto& i : to_ipa) EXPECT_NE(a, i.addr);
  }
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_TRUE(wmi->errors().empty());
}


// The quota counts the bytes indicated for vdevs other than the offload's
// access point; frames of the access point go into the sharing statistics.
TEST_F(IpaRxE2E, QuotaCountsNonApBytesAndTheAccessPointsFramesAreShared) {
  uint16_t sn = fill_with_accelerator_buffers();
  // The quota's current count, as a quota set answers it.
  auto current = [&] {
    uint64_t cur = 0;
    EXPECT_TRUE(ipa->send_raw(host::ipa::build_set_quota(true, 1000)));
    settle();
    auto r = ipa->take_ops();
    EXPECT_EQ(1u, r.size());
    if (r.size() == 1 && r[0].payload.size() == 12) std::memcpy(&cur, &r[0].payload[4], 8);
    return cur;
  };
  const uint64_t before = current();
  std::vector<host::ipa::RxInd> to_ipa;
  for (int i = 0; i < 2; ++i) send(frame(sn++, 0x52), &to_ipa);
  ASSERT_EQ(2u, to_ipa.size());
  const uint64_t non_ap = to_ipa[0].len + to_ipa[1].len;
  const uint64_t cur = current();
  EXPECT_EQ(before + non_ap, cur);
  EXPECT_EQ(cur + 1000, wdi_ipa_get_view().quota_threshold);
  // A quota near 2^64 saturates instead of wrapping below the count.
  ASSERT_TRUE(ipa->send_raw(host::ipa::build_set_quota(true, ~0ull - 100)));
  settle();
  ipa->take_ops();
  EXPECT_EQ(~0ull, wdi_ipa_get_view().quota_threshold);

  // The station's vdev becomes the offload's access point (taken at the
  // receive resume): its frames count as shared traffic.
  ASSERT_TRUE(wmi->send(host::ipa::build_offload_enable(0, 0, 1)));
  ASSERT_TRUE(ipa->op(2));
  ASSERT_TRUE(ipa->op(3));
  settle();
  ipa->take_ops();
  to_ipa.clear();
  for (int i = 0; i < 3; ++i) send(frame(sn++, 0x53, 900), &to_ipa);
  ASSERT_EQ(3u, to_ipa.size());
  ASSERT_TRUE(ipa->send_raw(host::ipa::build_sharing_stats(true)));
  settle();
  auto r = ipa->take_ops();
  ASSERT_EQ(1u, r.size());
  uint64_t pkts, bytes;
  std::memcpy(&pkts, &r[0].payload[0], 8);
  std::memcpy(&bytes, &r[0].payload[8], 8);
  EXPECT_EQ(3u, pkts);
  EXPECT_EQ(3u * to_ipa[0].len, bytes);
  ExpectClean();
}

}  // namespace
}  // namespace e2e

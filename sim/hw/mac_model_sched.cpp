// MAC model, scheduler layer: the hardware scheduler's command and status
// rings, its debug state, the TXPCU state and the transmit abort (see
// sim_mac_sched.h).
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>

#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "core/sim_mem.h"
#include "hw/hw_internal.h"
#include "hw/mac_air.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_msdu.h"
#include "hw/sim_mac_reset.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_peer.h"
#include "hw/sim_phy_paprd.h"

namespace sim::hw::mac::sched {
namespace {

constexpr uint32_t kRings = 12, kCmdBytes = 52;
constexpr uint32_t kBaseLo = 0x1f5ac, kBaseHi = 0x1f788, kSize = 0x1f5ec, kWriteIdx = 0x1f62c, kTail = 0x1f66c;
constexpr uint32_t kStBaseLo = 0x1f6ec, kStBaseHi = 0x1f7c8, kStSize = 0x1f6f0, kStHwIdx = 0x1f6f4, kStRdIdx = 0x1f6f8;
constexpr uint32_t kDbgSelect = 0x1f738, kDbgUpper = 0x1f73c, kDbgLow = 0x1f740;
constexpr uint32_t kSchedStatus = 0x1f770, kTxpcuState = 0x16070;
constexpr uint32_t kAbortReq = 0x1f710, kAbortDone = 0x1f714, kIdle = 0x11234, kQueueStatus = 0x1f71c;
constexpr uint32_t kQueuesIdle = 0xfff, kHangBit = 1u << 22;
constexpr uint32_t kTxDoneSecondary = 8, kTxDoneBit = 3;
constexpr uint32_t kTlvReady = 0x11204, kTlvReadyBit = 1u << 7;
constexpr uint64_t kWlanMemPhys = 0x1000000000ull;  // WLAN internal memories: + window offset
constexpr uint64_t kWindowMappedPhys = 0x18800000ull;  // the register window as the platform maps it
constexpr uint32_t kContainerTag = 0x7a, kPtrTag = 0x6f, kUserBlockBytes = 100;
// The transmit PCU buffer window: +0x16064 bit 0 set shows the last PPDU's
// bytes at +0x17004 up to +0x18FFF; clear, the range is RRI memory.
constexpr uint32_t kTxpcuBufCtrl = 0x16064, kTxpcuBufData = 0x17004, kTxpcuBufEnd = 0x19000;

struct Inject {
  bool on = false;
  uint32_t code = 0, ba_seq = 0;
  uint64_t ba = 0;
};
struct Mac {
  std::vector<Ppdu> ppdus;  // the air log (log_ppdu), oldest first
  uint64_t dropped = 0;     // PPDUs the bounded log let go
  uint64_t entries = 0;
  bool withheld = false, abort_withheld = false;
  uint32_t abort_pass = 0;  // abort requests still acknowledged while withheld
  // While withheld: the rings of the commands written, oldest first.
  std::deque<uint32_t> pending;
  Inject inject;
  // The peer's frames sent while a PPDU is consumed (its answer, an ADDBA
  // response): logged after that PPDU, in the order they were sent.
  bool in_consume = false;
  std::vector<Ppdu> peer_pending;
  // Commands flushed before the air (the reason; 0: none): only their end
  // entry, result 7 and the flush reason, and nothing on the air.
  uint32_t flush_reason = 0;
  int32_t pn_step_exp = 0;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> dbg;  // select -> (low, upper)
  // The MAC's air: the end of the last PPDU on it (either direction) and
  // the bytes of a station's PPDU still being logged subframe by subframe.
  uint64_t air_free_us = 0;
  uint32_t rx_ppdu_bytes = 0;
  PhyFormat tx_format = PhyFormat::kOfdm;  // the format of the PPDU being consumed (its answer's rate)
  // Per descriptor index, the MPDU it last put on the air and whether that
  // transmission was acknowledged: the same MPDU again after a failed one
  // is a retransmission (the Retry bit).
  struct Sent {
    uint64_t hash = 0;
    bool acked = false;
  };
  std::unordered_map<uint32_t, Sent> sent;
};
struct Model {
  Mac mac[2];
  uint64_t order = 0;        // the air log's order over both MACs
};
Model& model() {
  static auto* m = new Model();
  return *m;
}
// The last A-MPDU reference number given: unique over the process, as a
// capture may span restarts of the model.
uint32_t g_ampdu_refs = 0;

// The air log keeps the latest PPDUs only, so that a long run's memory stays
// flat whether or not anybody reads it: once it holds kAirLogMax PPDUs, the
// older half goes (counted: a capture read from the log after that misses
// them). A reader that needs every PPDU takes and clears the log well
// before it fills.
constexpr size_t kAirLogMax = 16384;
void log_ppdu(Mac& m, Ppdu&& pp) {
  if (m.ppdus.size() >= kAirLogMax) {
    m.ppdus.erase(m.ppdus.begin(), m.ppdus.begin() + kAirLogMax / 2);
    m.dropped += kAirLogMax / 2;
  }
  m.ppdus.push_back(std::move(pp));
}

uint32_t rd(uint32_t mac, uint32_t off) { return detail::window_peek(kBlock[mac] + off); }
void wr(uint32_t mac, uint32_t off, uint32_t v) { detail::window_poke(kBlock[mac] + off, v); }

// Host memory behind a physical address: a block of the memory stand-in, or
// a WLAN internal memory inside the window. Null when nothing holds `n` bytes there.
uint8_t* at(uint64_t phys, uint32_t n) {
  sim::MemBlock b;
  if (sim::mem_block_of_phys(phys, &b)) {
    if (phys - b.phys + n > b.size) return nullptr;
    return reinterpret_cast<uint8_t*>(b.virt + (uintptr_t)(phys - b.phys));
  }
  if (phys >= kWlanMemPhys && phys - kWlanMemPhys + n <= kWindowSize) {
    // Where the platform mapped the register window as memory of its own
    // (the full platform start), the firmware's internal memories are
    // there; else they are the bus's window words.
    const uint64_t mapped = kWindowMappedPhys + (phys - kWlanMemPhys);
    if (sim::mem_block_of_phys(mapped, &b) && mapped - b.phys + n <= b.size)
      return reinterpret_cast<uint8_t*>(b.virt + (uintptr_t)(mapped - b.phys));
    return reinterpret_cast<uint8_t*>(detail::window_words) + (phys - kWlanMemPhys);
  }
  // The firmware image's data sections (its arenas' static areas).
  if (phys >= sim::kImageDataPhys && phys + n <= sim::kImageBssPhys + sim::kImageSectionMax)
    if (const uintptr_t v = sim::mem_phys_to_virt(phys)) return reinterpret_cast<uint8_t*>(v);
  return nullptr;
}
uint32_t le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint64_t phys37(uint32_t lo, uint32_t hi) { return lo | (uint64_t)(hi & 0x1f) << 32; }
bool is_container(const uint8_t* p) { return p && (le32(p) >> 16 & 0xff) == kContainerTag; }

// The PPDU's TLV area and user block, as the hardware finds them.
void find_tlv_area(Ppdu& pp) {
  uint64_t pa = phys37(pp.cmd[5], pp.cmd[6]);
  const uint8_t* first = at(pa, 16);
  if (first && !is_container(first)) pa = phys37(le32(first + 8), le32(first + 12));
  const uint8_t* head = at(pa, 4);
  if (!is_container(head)) return;
  const uint32_t total = (le32(head) & 0xffff) + 4;
  const uint8_t* area = at(pa, total);
  if (!area) return;
  pp.tlv_area.assign(area, area + total);
  for (uint32_t off = 4; off + 4 <= total;) {
    const uint32_t h = le32(area + off);
    const uint32_t len = h & 0xffff, tag = h >> 16 & 0xff;
    if (tag == kPtrTag && len >= 8 && off + 12 <= total) {
      if (const uint8_t* ub = at(phys37(le32(area + off + 4), le32(area + off + 8)), kUserBlockBytes)) {
        pp.tlv_area.insert(pp.tlv_area.end(), ub, ub + kUserBlockBytes);
        pp.start_seq = le32(ub) >> 10 & 0xfff;
        pp.sent_bitmap = le32(ub + 4) | (uint64_t)le32(ub + 8) << 32;
      }
      return;
    }
    off += 4 + len;
  }
}

// ---- the MPDUs of a data PPDU ----
constexpr uint32_t kMpduTag = 0x40, kInfoLenMask = 0x3fff, kInfoIdxShift = 16, kInfoIdxMask = 0x3fff;
constexpr uint32_t kInfoLast = 1u << 31, kMaxMpdus = 64, kFcsBytes = 4, kSectionBytes = 152;
constexpr uint32_t kLlcSnapBytes = 8;
constexpr uint32_t kSlotBssid = 4, kSlotRa = 10, kSlotTa = 60;
constexpr uint32_t kEncapShift = 16, kEncapMask = 3, kEncapNwifi = 1, kEncapEth2 = 2, kEncap8023 = 3;
constexpr uint32_t kLocalLenShift = 16, kLocalLenMask = 0x3fff;
constexpr uint32_t kEthHdr = 14, kNwifiHdr = 24, kMaxFrame = 4096;
constexpr uint8_t kSnap[6] = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00};

bool same6(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 6) == 0; }

void walk_mpdus(uint32_t mac, Ppdu& pp) {
  const size_t area_len = pp.tlv_area.size() >= kUserBlockBytes ? pp.tlv_area.size() - kUserBlockBytes : 0;
  if (area_len < 8) return;
  const uint8_t* area = pp.tlv_area.data();
  const uint8_t* ub = area + area_len;
  // The MPDU-info TLV.
  const uint8_t* info = nullptr;
  uint32_t info_len = 0;
  for (uint32_t off = 4; off + 4 <= area_len;) {
    const uint32_t h = le32(area + off);
    const uint32_t len = h & 0xffff, tag = h >> 16 & 0xff;
    if (tag == kMpduTag) {
      info = area + off + 4;
      info_len = off + 4 + len <= area_len ? len : (uint32_t)(area_len - off - 4);
      break;
    }
    if (len == 0 && tag == 0) break;
    off += 4 + len;
  }
  if (!info) return;
  const MsduBank bank = msdu_bank(mac);
  if (!bank.entry_bytes) return;
  const uint8_t* section = at(phys37(pp.cmd[7], pp.cmd[8]), kSectionBytes);
  const uint32_t tid = pp.cmd[2] >> 16 & 0x1f;
  uint64_t first_pn = le32(ub + 4 * 9) | (uint64_t)le32(ub + 4 * 10) << 32;
  uint64_t slots[4];
  bool pn = false;
  for (uint32_t w = 0; w < 4; ++w) {
    slots[w] = le32(ub + 4 * (17 + 2 * w)) | (uint64_t)le32(ub + 4 * (18 + 2 * w)) << 32;
    pn = pn || slots[w];
  }
  const int32_t e = model().mac[mac].pn_step_exp;
  uint64_t bitmap = pp.sent_bitmap;
  for (uint32_t i = 0; i < kMaxMpdus && 4 * i + 4 <= info_len; ++i) {
    const uint32_t entry = le32(info + 4 * i);
    if (entry == 0) break;
    Mpdu m;
    m.desc_index = entry >> kInfoIdxShift & kInfoIdxMask;
    const uint32_t mpdu_len = entry & kInfoLenMask;
    const uint8_t* be = at(bank.base + (uint64_t)bank.entry_bytes * m.desc_index, 12);
    if (be) {
      const uint32_t w0 = le32(be), w1 = le32(be + 4), w2 = le32(be + 8);
      const uint32_t local_len = w2 >> kLocalLenShift & kLocalLenMask;
      if (local_len) {
        if (const uint8_t* f = at(phys37(w0, w1), local_len)) m.frame.assign(f, f + local_len);
      } else if (section) {
        // The sequence number of this MPDU.
        const uint32_t pos = bitmap ? (uint32_t)__builtin_ctzll(bitmap) : i;
        if (bitmap) bitmap &= bitmap - 1;
        m.seq = (pp.start_seq + pos) % 4096;
        const uint32_t encap = w0 >> kEncapShift & kEncapMask;
        uint32_t host_len = mpdu_len > kFcsBytes ? mpdu_len - kFcsBytes : 0;
        // An Ethernet II frame's MPDU length also counts the LLC/SNAP
        // header its conversion adds: the host frame is that much shorter.
        if (encap == kEncapEth2) host_len = host_len > kLlcSnapBytes ? host_len - kLlcSnapBytes : 0;
        if (host_len > kMaxFrame) host_len = kMaxFrame;
        const uint8_t* buf = at(phys37(w1, w2), host_len);
        const uint8_t* bssid = section + kSlotBssid;
        const uint8_t* ra = section + kSlotRa;
        const uint8_t* ta = section + kSlotTa;
        const bool from_ds = same6(bssid, ta) && !same6(bssid, ra);
        const bool to_ds = !from_ds && same6(bssid, ra);
        const bool qos = tid < 16;
        std::vector<uint8_t>& f = m.frame;
        f.push_back(qos ? 0x88 : 0x08);
        f.push_back((uint8_t)((to_ds ? 0x01 : 0) | (from_ds ? 0x02 : 0) | (pn ? 0x40 : 0)));
        f.push_back(0);
        f.push_back(0);
        f.insert(f.end(), ra, ra + 6);
        f.insert(f.end(), ta, ta + 6);
        const bool eth = buf && host_len >= kEthHdr && (encap == kEncapEth2 || encap == kEncap8023);
        const uint8_t* a3 = bssid;
        if (eth && from_ds) a3 = buf + 6;   // the source address
        if (eth && to_ds) a3 = buf;         // the destination address
        f.insert(f.end(), a3, a3 + 6);
        f.push_back((uint8_t)(m.seq << 4));
        f.push_back((uint8_t)(m.seq >> 4));
        if (qos) {
          f.push_back((uint8_t)tid);
          f.push_back(0);
        }
        if (pn) {
          // The i-th PN slot of the PPDU.
          uint32_t seen = 0, slot = 0;
          for (uint32_t s = 0; s < 256; ++s)
            if (slots[s / 64] >> (s % 64) & 1) {
              if (seen++ == i) {
                slot = s;
                break;
              }
            }
          const uint64_t step = e >= 0 ? (uint64_t)slot << e : (uint64_t)slot >> -e;
          m.pn = first_pn + step;
          m.has_pn = true;
          const uint64_t v = m.pn;
          const uint8_t ccmp[8] = {(uint8_t)v, (uint8_t)(v >> 8), 0, 0x20, (uint8_t)(v >> 16), (uint8_t)(v >> 24),
                                   (uint8_t)(v >> 32), (uint8_t)(v >> 40)};
          f.insert(f.end(), ccmp, ccmp + 8);
        }
        if (buf) {
          if (encap == kEncapEth2 && host_len >= kEthHdr) {
            f.insert(f.end(), kSnap, kSnap + 6);
            f.insert(f.end(), buf + 12, buf + host_len);
          } else if (encap == kEncap8023 && host_len >= kEthHdr) {
            f.insert(f.end(), buf + kEthHdr, buf + host_len);
          } else if (encap == kEncapNwifi && host_len >= kNwifiHdr) {
            f.insert(f.end(), buf + kNwifiHdr, buf + host_len);
          } else {
            f.insert(f.end(), buf, buf + host_len);
          }
        }
      }
    }
    pp.mpdus.push_back(std::move(m));
    if (entry & kInfoLast) break;
  }
}

// ---- the PPDU on the radio ----
constexpr uint8_t kFc1Retry = 0x08, kFc1Protected = 0x40, kFcBar = 0x84;
constexpr uint32_t kAmpduDelimiter = 4, kCcmpBytes = 8, kSeqMod = 4096, kBaBits = 64;

uint32_t header_bytes(const std::vector<uint8_t>& f) {
  const uint8_t type = f[0] >> 2 & 3;
  if (type != 2) return 24;
  return 24 + ((f[1] & 3) == 3 ? 6 : 0) + ((f[0] & 0x80) ? 2 : 0);
}
// What makes an MPDU the same one again: everything but the frame control
// flags, the duration and the CCMP header.
uint64_t mpdu_hash(const std::vector<uint8_t>& f) {
  const size_t hdr = header_bytes(f);
  const bool ccmp = (f[1] & kFc1Protected) && f.size() >= hdr + kCcmpBytes;
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < f.size(); ++i) {
    if (i == 1 || i == 2 || i == 3 || (ccmp && i >= hdr && i < hdr + kCcmpBytes)) continue;
    h = (h ^ f[i]) * 1099511628211ull;
  }
  return h;
}
// The MPDU's sequence number (data and management frames), else none.
bool mpdu_seq(const std::vector<uint8_t>& f, uint32_t* seq) {
  if (f.size() < 24 || (f[0] >> 2 & 3) == 1) return false;
  *seq = (uint32_t)(f[22] | f[23] << 8) >> 4;
  return true;
}
uint32_t ampdu_subframe(uint32_t mpdu_bytes) { return (kAmpduDelimiter + mpdu_bytes + 3) & ~3u; }

// Under the bus lock: places a PPDU of `psdu_bytes` on the MAC's air, a
// SIFS after the one before it ended at the earliest, with the MAC's TSF
// at its start.
void place(uint32_t mac, Ppdu& pp, uint32_t psdu_bytes) {
  Model& md = model();
  Mac& m = md.mac[mac];
  Radio& r = pp.radio;
  const uint64_t now = sim::ticks_to_us(sim::clock_ticks());
  r.start_us = m.air_free_us ? std::max(now, m.air_free_us + air::sifs_us(r)) : now;
  r.airtime_us = air::airtime_us(r, psdu_bytes);
  r.tsf = mac::tsf(mac, 0) + (r.start_us - now);
  m.air_free_us = r.start_us + r.airtime_us;
  pp.order = ++md.order;
}

// Under the bus lock: the radio of a PPDU the MAC sends, and what the MAC
// writes into its MPDUs on the way out: the Retry bit of a retransmission
// and the Duration/ID of a frame that asks for an answer.
void transmit(uint32_t mac, Ppdu& pp) {
  Mac& m = model().mac[mac];
  Radio& r = pp.radio;
  r.transmitted = true;
  r.freq_mhz = air::channel_mhz(mac);
  air::tx_rate(r, pp.tlv_area);
  const bool ampdu = pp.mpdus.size() > 1;
  uint32_t bytes = 0;
  for (Mpdu& mp : pp.mpdus) {
    std::vector<uint8_t>& f = mp.frame;
    if (f.size() >= 10) {
      const uint64_t h = mpdu_hash(f);
      auto it = m.sent.find(mp.desc_index);
      if (it != m.sent.end() && !it->second.acked && it->second.hash == h) f[1] |= kFc1Retry;
      m.sent[mp.desc_index] = {h, false};
      const uint8_t type = f[0] >> 2 & 3;
      const bool unicast = !(f[4] & 1), bar = f[0] == kFcBar;
      // A beacon is never answered, whatever its receiver address says.
      const bool beacon = f[0] == 0x80;
      if (unicast && !beacon && (type == 0 || type == 2 || bar)) {
        const uint16_t d = air::duration_id(r, ampdu || bar);
        f[2] = (uint8_t)d;
        f[3] = (uint8_t)(d >> 8);
      }
    }
    const uint32_t n = (uint32_t)f.size() + air::kFcsBytes;
    bytes += ampdu ? ampdu_subframe(n) : n;
  }
  if (ampdu) r.ampdu_ref = ++g_ampdu_refs;
  m.tx_format = r.format;
  place(mac, pp, bytes);
}

// Under the bus lock: which MPDUs of the PPDU the status reports
// acknowledged (code 0; under a block-ack, those of its bitmap).
void note_acks(uint32_t mac, const Ppdu& pp, uint32_t code, bool ba_valid, uint32_t ba_seq, uint64_t ba) {
  Mac& m = model().mac[mac];
  for (const Mpdu& mp : pp.mpdus) {
    auto it = m.sent.find(mp.desc_index);
    if (it == m.sent.end()) continue;
    bool acked = code == 0;
    uint32_t seq = 0;
    if (acked && ba_valid && mpdu_seq(mp.frame, &seq)) {
      const uint32_t d = (seq + kSeqMod - (ba_seq & 0xfff)) % kSeqMod;
      acked = d < kBaBits && (ba >> d & 1);
    }
    it->second.acked = acked;
  }
}

// The PPDU's status: as the peer station answered it (sim_peer.h), else
// acknowledged as sent unless the PPDU loss pattern loses it; an injected
// status replaces both.
void write_status(uint32_t mac, uint32_t ring, const Ppdu& pp, uint8_t* e) {
  Mac& m = model().mac[mac];
  const bool lost = peer::detail::ppdu_lost(mac);
  std::vector<const std::vector<uint8_t>*> frames;
  frames.reserve(pp.mpdus.size());
  for (const Mpdu& mp : pp.mpdus) frames.push_back(&mp.frame);
  const peer::detail::Answer ans = peer::detail::on_ppdu(mac, frames, lost);
  std::memset(e, 0, kStatusEntryBytes);
  const uint64_t now = sim::ticks_to_us(sim::clock_ticks());
  auto pw = [e](uint32_t base, uint32_t n, uint32_t v) { put32(e + base + 4 + 4 * n, v); };
  put32(e, 35 * 4 | 0x86u << 16);
  const uint32_t count = (uint32_t)__builtin_popcountll(pp.sent_bitmap);
  uint32_t code = lost ? 1u : 0u;
  uint32_t ba_seq = pp.start_seq;
  uint64_t ba = pp.sent_bitmap;
  bool ba_valid = false;
  if (ans.answered) {
    code = ans.code;
    if (ans.block_ack) {
      ba_seq = ans.ba_seq;
      ba = ans.ba_bitmap;
      ba_valid = true;
    }
  }
  if (m.inject.on) {
    code = m.inject.code;
    ba_seq = m.inject.ba_seq;
    ba = m.inject.ba;
    ba_valid = true;
  }
  note_acks(mac, pp, code, ba_valid, ba_seq, ba);
  const uint32_t cmd_tag = pp.cmd[0] & 0xffff;
  pw(0, 0, code << 28 | (ring & 0x1f) << 16 | cmd_tag);
  pw(0, 1, ba_valid ? 1u << 22 : 0u);
  pw(0, 2, (count & 0x7f) << 9);
  pw(0, 3, pp.start_seq);
  pw(0, 4, (uint32_t)pp.sent_bitmap);
  pw(0, 5, (uint32_t)(pp.sent_bitmap >> 32));
  pw(0, 12, (ba_seq & 0xfff) << 16);
  pw(0, 13, (uint32_t)ba);
  pw(0, 14, (uint32_t)(ba >> 32));
  for (uint32_t n : {22u, 24u}) {
    pw(0, n, (uint32_t)now);
    pw(0, n + 1, (uint32_t)(now >> 32));
  }
}

// The command's end entry (tag 123): command tag, queue, status 7; word 6
// sub-kind 0x0e; the end times.
void write_end_status(uint32_t ring, const Ppdu& pp, uint8_t* e) {
  std::memset(e, 0, kStatusEntryBytes);
  const uint64_t now = sim::ticks_to_us(sim::clock_ticks());
  auto pw = [e](uint32_t n, uint32_t v) { put32(e + 4 + 4 * n, v); };
  put32(e, 6 * 4 | 0x7bu << 16);
  pw(0, 7u << 28 | (ring & 0x1f) << 16 | (pp.cmd[0] & 0xffff));
  pw(1, (uint32_t)now);
  pw(2, (uint32_t)(now >> 32));
  pw(3, (uint32_t)now);
  pw(4, (uint32_t)(now >> 32));
  pw(5, 0x0eu << 8);
}

// Under the bus lock: consume ring `ring` up to `write_idx` (at most
// `limit` commands; a withheld scheduler only when `forced`).
void consume(uint32_t mac, uint32_t ring, uint32_t limit = ~0u, bool forced = false) {
  Mac& m = model().mac[mac];
  if (m.withheld && !forced) return;
  const uint32_t size = rd(mac, kSize + 4 * ring), st_size = rd(mac, kStSize);
  if (!size || !st_size) return;
  const uint32_t target = rd(mac, kWriteIdx + 4 * ring) % size;
  uint32_t tail = rd(mac, kTail + 4 * ring) % size;
  bool any = false;
  while (tail != target && limit) {
    --limit;
    const uint32_t hw = rd(mac, kStHwIdx) % st_size;
    // Two entries per command: the PPDU's status and the command's end.
    const uint32_t rdi = rd(mac, kStRdIdx) % st_size;
    if ((hw + 1) % st_size == rdi || (hw + 2) % st_size == rdi) break;  // status ring full
    const uint8_t* c = at(phys37(rd(mac, kBaseLo + 4 * ring), rd(mac, kBaseHi + 4 * ring)) + kCmdBytes * tail, kCmdBytes);
    uint8_t* st = at(phys37(rd(mac, kStBaseLo), rd(mac, kStBaseHi)) + (uint64_t)kStatusEntryBytes * hw, kStatusEntryBytes);
    if (!c || !st) break;
    Ppdu pp;
    pp.ring = ring;
    pp.time_us = sim::ticks_to_us(sim::clock_ticks());
    for (uint32_t i = 0; i < 13; ++i) pp.cmd[i] = le32(c + 4 * i);
    if (const uint8_t* d = at(phys37(pp.cmd[5], pp.cmd[6]), 2)) {
      const uint32_t n = (uint32_t)(d[0] | d[1] << 8) + 104;
      if (const uint8_t* dd = at(phys37(pp.cmd[5], pp.cmd[6]), n)) pp.data.assign(dd, dd + n);
    }
    find_tlv_area(pp);
    walk_mpdus(mac, pp);
    uint8_t* st_end = at(phys37(rd(mac, kStBaseLo), rd(mac, kStBaseHi)) + (uint64_t)kStatusEntryBytes * ((hw + 1) % st_size),
                         kStatusEntryBytes);
    if (!st_end) break;
    if (m.flush_reason) {
      write_end_status(ring, pp, st);
      put32(st + 4 + 4 * 5, m.flush_reason << 8);
      m.entries += 1;
      wr(mac, kStHwIdx, (hw + 1) % st_size);
      tail = (tail + 1) % size;
      any = true;
      continue;
    }
    // A PPDU on the air while the PHY's predistortion training is armed is
    // its training frame: the training engine captures it.
    phy::paprd::on_ppdu(mac, ring);
    transmit(mac, pp);
    m.in_consume = true;
    write_status(mac, ring, pp, st);
    m.in_consume = false;
    write_end_status(ring, pp, st_end);
    // The TLV path shows ready (bit 7) while it writes a command's end.
    wr(mac, kTlvReady, rd(mac, kTlvReady) | kTlvReadyBit);
    log_ppdu(m, std::move(pp));
    for (Ppdu& f : m.peer_pending) log_ppdu(m, std::move(f));
    m.peer_pending.clear();
    m.entries += 2;
    wr(mac, kStHwIdx, (hw + 2) % st_size);
    tail = (tail + 1) % size;
    any = true;
  }
  wr(mac, kTail + 4 * ring, tail);
  if (any) {
    raise(mac, kTxDoneSecondary, kTxDoneBit);
    fire_line(kTxDoneIntr[mac]);
    // Without a handler of its own the transmit-done line still reaches the
    // interrupt controller: the firmware's completion work runs.
    if (!irq_handler_set()) sim::intr_fire_async(kTxDoneIntr[mac]);
  }
}

void install_mac(uint32_t mac) {
  bus_hook(win(kBlock[mac] + kWriteIdx), 4 * kRings, nullptr, [mac](uint64_t addr, uint32_t, uint32_t value) {
    const uint32_t ring = (uint32_t)(addr - win(kBlock[mac] + kWriteIdx)) / 4;
    Mac& m = model().mac[mac];
    if (m.withheld) {
      const uint32_t size = rd(mac, kSize + 4 * ring);
      const uint32_t added = size ? (value % size + size - rd(mac, kWriteIdx + 4 * ring) % size) % size : 0;
      for (uint32_t i = 0; i < added; ++i) m.pending.push_back(ring);
    }
    wr(mac, kWriteIdx + 4 * ring, value);
    consume(mac, ring);
    return value;
  });
  bus_hook(win(kBlock[mac] + kDbgUpper), 8, [mac](uint64_t addr, uint32_t) {
    const Mac& m = model().mac[mac];
    auto it = m.dbg.find(rd(mac, kDbgSelect));
    if (it == m.dbg.end()) return 0u;
    return addr == win(kBlock[mac] + kDbgLow) ? it->second.first : it->second.second;
  }, nullptr);
  bus_hook(win(kBlock[mac] + kTxpcuBufData), kTxpcuBufEnd - kTxpcuBufData, [mac](uint64_t addr, uint32_t stored) {
    if (!(rd(mac, kTxpcuBufCtrl) & 1)) return stored;
    const Mac& m = model().mac[mac];
    if (m.ppdus.empty()) return stored;
    const std::vector<uint8_t>& d = m.ppdus.back().data;
    const size_t at = (size_t)(addr - win(kBlock[mac] + kTxpcuBufData));
    uint32_t w = 0;
    for (size_t i = 0; i < 4 && at + i < d.size(); ++i) w |= (uint32_t)d[at + i] << (8 * i);
    return w;
  }, nullptr);
  bus_hook(win(kBlock[mac] + kAbortReq), 4, nullptr, [mac](uint64_t, uint32_t, uint32_t value) {
    Mac& am = model().mac[mac];
    const bool ack = !am.abort_withheld || am.abort_pass > 0;
    if ((value & 0x80000000u) && am.abort_withheld && am.abort_pass > 0 && (value & kQueuesIdle)) --am.abort_pass;
    if ((value & 0x80000000u) && ack) {
      wr(mac, kAbortDone, rd(mac, kAbortDone) | 1);
      wr(mac, kIdle, rd(mac, kIdle) | 1);
      // The aborted queues drop the commands they had not fetched: each
      // ring's tail moves up to its write index, with no status for them.
      Mac& m = model().mac[mac];
      for (uint32_t ring = 0; ring < kRings; ++ring) {
        const uint32_t size = rd(mac, kSize + 4 * ring);
        if (size) wr(mac, kTail + 4 * ring, rd(mac, kWriteIdx + 4 * ring) % size);
      }
      m.pending.clear();
      // A hung scheduler stops no queue: the queue status never reads idle.
      const uint32_t busy = (rd(mac, kSchedStatus) & kHangBit) ? 0u : kQueuesIdle;
      wr(mac, kQueueStatus, (rd(mac, kQueueStatus) & 0xffff0000u) | busy);
    }
    return value;
  });
}
}  // namespace

void install() {
  model() = Model();
  peer::detail::reset();
  for (uint32_t mac = 0; mac < 2; ++mac) install_mac(mac);
}

std::vector<Ppdu> ppdus(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return mac < 2 ? model().mac[mac].ppdus : std::vector<Ppdu>{};
}
void air_send(uint32_t mac, const std::vector<uint8_t>& frame) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac >= 2) return;
  Ppdu pp;
  pp.time_us = sim::ticks_to_us(sim::clock_ticks());
  pp.data = frame;
  pp.radio.transmitted = true;
  pp.radio.freq_mhz = air::channel_mhz(mac);
  air::tx_rate(pp.radio, {});
  place(mac, pp, (uint32_t)frame.size() + air::kFcsBytes);
  log_ppdu(model().mac[mac], std::move(pp));
}
void air_send_peer(uint32_t mac, const std::vector<uint8_t>& frame, const AirRx& rx) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac >= 2) return;
  Ppdu pp;
  pp.time_us = sim::ticks_to_us(sim::clock_ticks());
  pp.data = frame;
  pp.from_peer = true;
  Radio& r = pp.radio;
  r.freq_mhz = air::channel_mhz(mac);
  air::rx_rate(r, rx.l_sig);
  r.rssi = rx.rssi;
  r.fcs_error = rx.fcs_error;
  Mac& m = model().mac[mac];
  // An answer to the PPDU being consumed (ACK, BlockAck) goes at the
  // control response rate: 1 Mb/s to a DSSS PPDU, else 6 Mb/s OFDM.
  if (m.in_consume && !rx.l_sig) {
    r.format = m.tx_format == PhyFormat::kDsss ? PhyFormat::kDsss : PhyFormat::kOfdm;
    r.rate_500k = r.format == PhyFormat::kDsss ? 2 : 12;
  }
  std::vector<Ppdu>& log = m.in_consume ? m.peer_pending : m.ppdus;
  const bool logged = !m.in_consume;
  const uint32_t n = (uint32_t)frame.size() + air::kFcsBytes;
  if (!rx.first_of_ppdu && !log.empty() && log.back().from_peer) {
    // The next subframe of the station's A-MPDU: the PPDU grows.
    Ppdu& prev = log.back();
    if (!prev.radio.ampdu_ref) {
      prev.radio.ampdu_ref = ++g_ampdu_refs;
      m.rx_ppdu_bytes = ampdu_subframe(m.rx_ppdu_bytes);
    }
    m.rx_ppdu_bytes += ampdu_subframe(n);
    r.ampdu_ref = prev.radio.ampdu_ref;
    r.start_us = prev.radio.start_us;
    r.tsf = prev.radio.tsf;
    r.airtime_us = air::airtime_us(r, m.rx_ppdu_bytes);
    m.air_free_us = r.start_us + r.airtime_us;
    pp.order = ++model().order;
  } else {
    m.rx_ppdu_bytes = n;
    place(mac, pp, n);
  }
  if (logged)
    log_ppdu(m, std::move(pp));
  else
    log.push_back(std::move(pp));
}
void clear_ppdus(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2) model().mac[mac].ppdus.clear();
}
uint64_t dropped_ppdus(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return mac < 2 ? model().mac[mac].dropped : 0;
}
uint64_t status_entries(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return mac < 2 ? model().mac[mac].entries : 0;
}
void withhold(uint32_t mac, bool on) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2) model().mac[mac].withheld = on;
}
bool release_one(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac >= 2 || model().mac[mac].pending.empty()) return false;
  Mac& m = model().mac[mac];
  const uint32_t ring = m.pending.front();
  m.pending.pop_front();
  const uint64_t before = m.entries;
  consume(mac, ring, 1, true);
  if (m.entries == before) m.pending.push_front(ring);  // no room: it waits
  return m.entries != before;
}
void inject_status(uint32_t mac, uint32_t code, uint32_t ba_start_seq, uint64_t ba_bitmap) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2) model().mac[mac].inject = {true, code, ba_start_seq, ba_bitmap};
}
void clear_status(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2) {
    model().mac[mac].inject = {};
    peer::set_ppdu_loss(mac, 0);
    model().mac[mac].flush_reason = 0;
  }
}
void inject_flush(uint32_t mac, uint32_t reason) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2) model().mac[mac].flush_reason = reason & 0xff;
}
void drop_ppdus(uint32_t mac, uint64_t pattern) { peer::set_ppdu_loss(mac, pattern); }
void set_pn_step_exp(uint32_t mac, int32_t e) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2) model().mac[mac].pn_step_exp = e;
}
void set_debug_state(uint32_t mac, uint32_t select, uint32_t low, uint32_t upper) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2) model().mac[mac].dbg[select] = {low, upper};
}
void set_hang(uint32_t mac, bool on) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2) wr(mac, kSchedStatus, on ? rd(mac, kSchedStatus) | kHangBit : rd(mac, kSchedStatus) & ~kHangBit);
}
void set_txpcu_state(uint32_t mac, uint32_t state) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2) wr(mac, kTxpcuState, state);
}
void withhold_abort(uint32_t mac, bool on, uint32_t pass_first) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  if (mac < 2) {
    model().mac[mac].abort_withheld = on;
    model().mac[mac].abort_pass = on ? pass_first : 0;
  }
}

}  // namespace sim::hw::mac::sched

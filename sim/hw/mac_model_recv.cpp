// MAC model, receive part: the receive PCU's idle answers, the running
// state of the receive rings and their index registers (see sim_mac_recv.h).
#include <algorithm>
#include <cstring>

#include "core/sim_mem.h"
#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_recv.h"

namespace sim::hw::mac {
namespace {

// Plays the receive hardware towards the firmware. Register hooks compute the idle, stopped and
// ring-busy bits on each read and track index, group and force writes, while rx_receive() acts as
// the DMA engine: it checks the rings, copies a frame into the buffers of ring 1 or 2, fills a
// status record from ring 0, moves the hardware indices and fires the interrupt line. An index
// word holds the firmware index in bits 0-14 and the hardware index in bits 16-30. Hooks and test
// controls share one Model, which the controls change under the bus lock.
constexpr uint32_t kPcuCtrl = 0x111b4, kPcuDisable = 1u << 1;
constexpr uint32_t kRxStatus = 0x11234, kRxIdle = 1u << 9, kRxStopped = 1u << 1, kRxNoForce = 1u << 13;
constexpr uint32_t kForceA = 0x110ac, kForceABit = 1u << 12, kForceB = 0x111c8, kForceBBit = 1u << 3;
constexpr uint32_t kPmmMacIdle = 1u << 28;
constexpr uint32_t kRingSize = 0x10808, kRingStride = 0x28;
constexpr uint32_t kRingEnable = 0x108a0, kRingIndex = 0x108b0, kRingFetch = 0x108d0, kRingGroup = 0x108cc;
constexpr uint32_t kRings = 4, kRingBusy = 1u << 1;
constexpr uint32_t kRingBlock = 0x10800, kRingAddrLo = 0x0, kRingAddrHi = 0x4, kRingBufShift = 18;
constexpr uint32_t kCompSelect = 0x1b008;
constexpr uint32_t kHwLoad = 1u << 31, kFwMask = 0x7fff, kHwShift = 16, kHwMask = 0x7fffu << 16;

// The withheld, answer and busy fields are set by tests and the counters by the model;
// rx_stop_forced is set by write_force() when the firmware's force sequence is seen.
struct Model {
  bool rx_idle_withheld[2] = {};
  RxStopAnswer rx_stop[2] = {};
  bool rx_stop_forced[2] = {};
  bool mac_idle_withheld[2] = {};
  bool ring_busy[2][kRings] = {};
  bool fetch_withheld[2][kRings] = {};
  RxRingStats stats[2] = {};
  RxRecvStats recv[2] = {};
};
Model& model() {
  static auto* m = new Model();
  return *m;
}

uint32_t word(uint32_t mac, uint32_t off) { return detail::window_peek(kBlock[mac] + off); }
void set_word(uint32_t mac, uint32_t off, uint32_t v) { detail::window_poke(kBlock[mac] + off, v); }
bool rx_disabled(uint32_t mac) { return word(mac, kPcuCtrl) & kPcuDisable; }
// Tells the MACs apart by the base of the second block alone, so it suits block registers only;
// read_pmm_ctrl() compares the full address instead.
uint32_t mac_of(uint64_t addr) { return addr >= win(kBlock[1]) ? 1 : 0; }
// The per-ring registers lie one word apart: an address 8 bytes past `first` is ring 2.
uint32_t ring_of(uint64_t addr, uint32_t first) { return (uint32_t)(addr - win(kBlock[mac_of(addr)] + first)) / 4; }
// A ring runs only with both its own enable bit and the group bit set, so clearing the group bit
// stops all four.
bool running(uint32_t mac, uint32_t ring) { return (word(mac, kRingEnable + 4 * ring) & 1) && (word(mac, kRingGroup) & 1); }
// Wraps an index by masking, which fits sizes that are a power of two: 512 gives 0x1ff. An unset
// size gives the full 15-bit range.
uint32_t size_mask(uint32_t mac, uint32_t ring) {
  const uint32_t size = word(mac, kRingSize + kRingStride * ring) & 0xffff;
  return size ? (size - 1) & kFwMask : kFwMask;
}

// The receive engine reports stopped (bit 1) once the PCU is idle, unless
// withheld; a stop withheld until forced answers once both force bits were
// set together, and one that refuses forcing shows bit 13.
uint32_t read_rx_status(uint64_t addr, uint32_t stored) {
  const uint32_t mac = mac_of(addr);
  Model& m = model();
  const bool idle = rx_disabled(mac) && !m.rx_idle_withheld[mac];
  // Bit 9 is worked out anew on each read, so the stored word never decides it.
  uint32_t v = idle ? stored | kRxIdle : stored & ~kRxIdle;
  // As the PCU answers, a stopped bit written into the register stays.
  if (m.rx_stop[mac] == RxStopAnswer::kNormal) return idle ? v | kRxStopped : v;
  const bool stopped = m.rx_stop[mac] == RxStopAnswer::kUntilForced && idle && m.rx_stop_forced[mac];
  v = stopped ? v | kRxStopped : v & ~kRxStopped;
  // Bit 13 shows even while the PCU runs, since this case does not look at idle.
  if (m.rx_stop[mac] == RxStopAnswer::kNoForce) v = (v & ~kRxStopped) | kRxNoForce;
  return v;
}

uint32_t write_force(uint64_t addr, uint32_t, uint32_t value) {
  const uint32_t mac = mac_of(addr);
  const bool a = word(mac, kForceA) & kForceABit;
  const bool b = word(mac, kForceB) & kForceBBit;
  const bool writing_a = addr == win(kBlock[mac] + kForceA);
  // The bit of the register being written comes from `value` and the other from its stored word,
  // so the two may be set in either order. Clearing them later leaves the flag set; only a new
  // stop answer or a new install resets it.
  if ((writing_a ? value & kForceABit : a) && (writing_a ? b : value & kForceBBit)) model().rx_stop_forced[mac] = true;
  return value;
}

uint32_t read_pmm_ctrl(uint64_t addr, uint32_t stored) {
  const uint32_t mac = addr == win(kPmmCtrl[1]) ? 1 : 0;
  return rx_mac_idle(mac) ? stored | kPmmMacIdle : stored & ~kPmmMacIdle;
}

uint32_t read_ring_enable(uint64_t addr, uint32_t stored) {
  const uint32_t mac = mac_of(addr), ring = ring_of(addr, kRingEnable);
  Model& m = model();
  const bool busy = running(mac, ring) || m.ring_busy[mac][ring];
  // Only reads with the group bit clear are counted, that is, polls made while the group is off.
  // running() is then false, so a busy count comes from hold_ring_busy() alone.
  if (!(word(mac, kRingGroup) & 1)) ++(busy ? m.stats[mac].busy_reads : m.stats[mac].idle_reads);
  return busy ? stored | kRingBusy : stored & ~kRingBusy;
}

uint32_t write_group(uint64_t addr, uint32_t, uint32_t value) {
  RxRingStats& s = model().stats[mac_of(addr)];
  ++((value & 1) ? s.group_enables : s.group_disables);
  return value;
}

uint32_t write_ring_index(uint64_t addr, uint32_t old, uint32_t value) {
  const uint32_t mac = mac_of(addr), ring = ring_of(addr, kRingIndex);
  // Without the load bit only the firmware index changes: 0x00050010 written with 0x20 becomes
  // 0x00050020. With it both halves are taken, and the load bit itself is not kept in the
  // register.
  if (!(value & kHwLoad)) return (old & kHwMask) | (value & kFwMask);
  const uint32_t next = value & (kHwMask | kFwMask);
  // The fetch index follows a load at once; when withheld it keeps its old value, which lets a
  // test hold up firmware that waits for it.
  if (!model().fetch_withheld[mac][ring]) set_word(mac, kRingFetch + 4 * ring, (next & kHwMask) >> kHwShift);
  return next;
}

// A return inside f leaves only f, so callers bring results out through captured variables.
template <typename F>
void locked(F f) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  f(model());
}
}  // namespace

void install_recv() {
  model() = Model();
  for (uint32_t mac = 0; mac < 2; ++mac) {
    bus_hook(win(kBlock[mac] + kRxStatus), 4, read_rx_status, nullptr);
    bus_hook(win(kBlock[mac] + kForceA), 4, nullptr, write_force);
    bus_hook(win(kBlock[mac] + kForceB), 4, nullptr, write_force);
    bus_hook(win(kPmmCtrl[mac]), 4, read_pmm_ctrl, nullptr);
    // One hook spans the four enable words, and ring_of() recovers the ring from the address.
    bus_hook(win(kBlock[mac] + kRingEnable), 4 * kRings, read_ring_enable, nullptr);
    bus_hook(win(kBlock[mac] + kRingIndex), 4 * kRings, nullptr, write_ring_index);
    bus_hook(win(kBlock[mac] + kRingGroup), 4, nullptr, write_group);
  }
}

void withhold_rx_idle(uint32_t mac, bool withhold) {
  if (mac < 2) locked([&](Model& m) { m.rx_idle_withheld[mac] = withhold; });
}
// Uses its own withhold flag, so this idle answer and bit 9 of the receive status can be held back
// separately, though both need the PCU disabled.
bool rx_mac_idle(uint32_t mac) { return rx_disabled(mac & 1) && !model().mac_idle_withheld[mac & 1]; }

void set_rx_stop_answer(uint32_t mac, RxStopAnswer answer) {
  if (mac < 2) locked([&](Model& m) {
      m.rx_stop[mac] = answer;
      // Without this, a force sequence seen earlier would make a new kUntilForced answer report
      // stopped straight away.
      m.rx_stop_forced[mac] = false;
    });
}
bool rx_stop_forced(uint32_t mac) { return mac < 2 && model().rx_stop_forced[mac]; }

void withhold_mac_idle(uint32_t mac, bool withhold) {
  if (mac < 2) locked([&](Model& m) { m.mac_idle_withheld[mac] = withhold; });
}
void hold_ring_busy(uint32_t mac, uint32_t ring, bool busy) {
  if (mac < 2 && ring < kRings) locked([&](Model& m) { m.ring_busy[mac][ring] = busy; });
}
void withhold_fetch(uint32_t mac, uint32_t ring, bool withhold) {
  if (mac < 2 && ring < kRings) locked([&](Model& m) { m.fetch_withheld[mac][ring] = withhold; });
}

bool advance_hw_index(uint32_t mac, uint32_t ring, uint32_t frames) {
  if (mac > 1 || ring >= kRings) return false;
  locked([&](Model&) {
    const uint32_t v = word(mac, kRingIndex + 4 * ring);
    // With 512 entries, index 510 and 4 frames, 514 is masked to 2.
    const uint32_t hw = (((v & kHwMask) >> kHwShift) + frames) & size_mask(mac, ring);
    set_word(mac, kRingIndex + 4 * ring, (v & ~kHwMask) | hw << kHwShift);
  });
  return true;
}

// An invalid MAC or ring reads as 0, which a caller can't tell from a real index 0; the same holds
// for the two getters below.
uint32_t hw_index(uint32_t mac, uint32_t ring) {
  return mac < 2 && ring < kRings ? (word(mac, kRingIndex + 4 * ring) & kHwMask) >> kHwShift : 0;
}
uint32_t fw_index(uint32_t mac, uint32_t ring) {
  return mac < 2 && ring < kRings ? word(mac, kRingIndex + 4 * ring) & kFwMask : 0;
}
uint32_t fetch_index(uint32_t mac, uint32_t ring) {
  return mac < 2 && ring < kRings ? word(mac, kRingFetch + 4 * ring) & kFwMask : 0;
}

// Null when no block holds phys or the block ends before len bytes. len is compared with what is
// left of the block, so no sum of address and length has to be formed.
uint8_t* dma_bytes(uint64_t phys, uint32_t len) {
  sim::MemBlock b;
  if (!sim::mem_block_of_phys(phys, &b) || len > b.size - (phys - b.phys)) return nullptr;
  return reinterpret_cast<uint8_t*>(b.virt + (uintptr_t)(phys - b.phys));
}

// A snapshot of the registers at the call; for an invalid MAC or ring it is all zero, and callers
// take size 0 as unusable.
RxRingView ring_view(uint32_t mac, uint32_t ring) {
  RxRingView v{};
  if (mac > 1 || ring >= kRings) return v;
  const uint32_t at = kRingBlock + kRingStride * ring;
  v.base = (uint64_t)word(mac, at + kRingAddrHi) << 32 | word(mac, at + kRingAddrLo);
  const uint32_t sz = word(mac, at + kRingSize - kRingBlock);
  v.size = sz & 0xffff;
  // Bits 18-31 count 4-byte words: 0x08000200 means 512 entries with buffers of 512 words, or 2048
  // bytes.
  v.buf_words = sz >> kRingBufShift;
  v.comp_select = word(mac, kCompSelect + 4 * ring);
  v.enabled = word(mac, kRingEnable + 4 * ring) & 1;
  v.group_enabled = word(mac, kRingGroup) & 1;
  v.pcu_running = !rx_disabled(mac);
  return v;
}

// The index wraps at the ring size. A result of 0 may mean an unset ring, unreadable memory or an
// entry that is itself zero.
uint64_t ring_entry(uint32_t mac, uint32_t ring, uint32_t index) {
  const RxRingView v = ring_view(mac, ring);
  if (!v.size) return 0;
  const uint8_t* p = dma_bytes(v.base + 8ull * (index % v.size), 8);
  uint64_t e = 0;
  if (p) std::memcpy(&e, p, 8);
  return e;
}

RxRingStats rx_ring_stats(uint32_t mac) {
  RxRingStats s{};
  if (mac < 2) locked([&](Model& m) { s = m.stats[mac]; });
  return s;
}

namespace {
constexpr uint32_t kStatusBytes = 576, kFrameCopy = 240;
constexpr uint32_t kRingOffsets = 0x10, kOffsetOddShift = 16, kOffsetMask = 0xffc;
constexpr uint32_t kDone = 1u << 31, kFirstMsdu = 1u << 14, kLastMsdu = 1u << 15;
constexpr uint32_t kSelLocal = 1u << 25, kSelRemote = 1u << 26, kRemoteDone = 1u << 31;
constexpr uint32_t kHwWritten = 0x600d0000;  // what the MAC writes into words 25 and 36
constexpr uint32_t kCaptureByte = 67;
constexpr uint32_t kRateWord = 37, kPhyModeWord = 38;      // the management words
constexpr uint32_t kErrStatusByte = 92, kRxFlagsByte = 94;
constexpr uint8_t kCaptureBit = 1u << 5;
constexpr uint32_t kAttnFirstLast = 1u << 0 | 1u << 1;
void put32(uint8_t* p, uint32_t word, uint32_t v) { std::memcpy(p + 4 * word, &v, 4); }
// Entries of `ring` the MAC may fill: from its hardware index up to the
// firmware index (a ring is full at size - 1 filled entries).
uint32_t fillable(uint32_t mac, uint32_t ring, uint32_t size) {
  const uint32_t v = word(mac, kRingIndex + 4 * ring);
  const uint32_t hw = (v & kHwMask) >> kHwShift, fw = v & kFwMask;
  // Size 512, hardware index 510 and firmware index 3 give 5 entries. Equal indices give 0, never
  // a full ring. size must not be 0.
  return (fw + size - hw) % size;
}
// The TIM match of BSS slot 0: a beacon whose third address is the slot's
// BSSID (+0x111AC, the low half-word of +0x111B0) and whose TIM element
// (id 5) has the bit of the slot's association id (+0x111B0 bits 16-28) set
// in its partial virtual bitmap raises the slot's buffered-traffic interrupt
// (secondary 4 bit 8).
constexpr uint32_t kBssid0Lo = 0x111ac, kBssid0Hi = 0x111b0, kAidShift = 16, kAidMask = 0x1fff;
constexpr uint32_t kTimSecondary = 4, kTimBit = 8, kBeaconBody = 36, kEidTim = 5;
bool tim_names_slot0(uint32_t mac, const uint8_t* f, uint32_t len) {
  // 36 bytes are the 24-byte management header and the 12 bytes of fixed beacon fields; the
  // elements start after them.
  if (!f || len < kBeaconBody || f[0] != 0x80) return false;
  const uint32_t lo = word(mac, kBssid0Lo), hi = word(mac, kBssid0Hi);
  const uint32_t aid = (hi >> kAidShift) & kAidMask;
  const uint8_t bssid[6] = {(uint8_t)lo, (uint8_t)(lo >> 8), (uint8_t)(lo >> 16), (uint8_t)(lo >> 24), (uint8_t)hi,
                            (uint8_t)(hi >> 8)};
  // Association id 0 means the slot has none, so no beacon can match it.
  if (!aid || std::memcmp(f + 16, bssid, 6) != 0) return false;
  for (uint32_t at = kBeaconBody; at + 2 <= len;) {
    const uint32_t id = f[at], n = f[at + 1];
    // An element that claims more bytes than the frame has ends the search, which keeps the reads
    // below inside the frame.
    if (at + 2 + n > len) return false;
    if (id == kEidTim && n >= 4) {
      // Bitmap control bits 1-7: the offset N1 / 2 of the bitmap's first octet.
      const uint32_t first = (uint32_t)(f[at + 4] & 0xfe), octet = aid / 8;
      // Association id 20 is octet 2, bit 4; with a first octet of 2 it is found in the first
      // bitmap byte, f[at + 5]. The element has n - 3 bitmap bytes, and the n >= 4 test above
      // keeps that from wrapping.
      if (octet < first || octet - first >= n - 3) return false;
      return (f[at + 5 + (octet - first)] >> (aid % 8)) & 1;
    }
    at += 2 + n;
  }
  return false;
}
}  // namespace

bool rx_receive(uint32_t mac, const RxMsdu& in, const uint8_t* frame, uint32_t len) {
  if (mac > 1 || (in.ring != 1 && in.ring != 2)) return false;
  // Comes before the ring checks, so a matching beacon raises the interrupt even if the frame is
  // then dropped for want of buffers.
  if (tim_names_slot0(mac, frame, len)) raise(mac, kTimSecondary, kTimBit);
  const RxRingView st = ring_view(mac, 0), data = ring_view(mac, in.ring);
  bool ok = false;
  locked([&](Model& m) {
    if (!st.size || !data.size || !data.buf_words || !st.enabled || !data.enabled || !st.group_enabled) {
      ++m.recv[mac].overflows;
      return;
    }
    const uint32_t buf_bytes = data.buf_words * 4;
    // The frame (component 9) where the ring's offsets put it.
    const uint32_t offset = (word(mac, kRingBlock + kRingStride * in.ring + kRingOffsets) >> kOffsetOddShift) & kOffsetMask;
    const uint32_t total = offset + len;
    // Rounds up: offset 64 and 4000 bytes make 4064, which takes two buffers of 2048. An empty
    // frame still takes one.
    const uint32_t nbufs = total <= buf_bytes ? 1 : (total + buf_bytes - 1) / buf_bytes;
    // Ring 2's buffers are the entries holding an address from the hardware
    // index on (the firmware zeroes those it takes); the MAC looks ahead
    // only as far as the frame's buffers.
    uint32_t avail = 0;
    if (in.ring == 1) {
      avail = fillable(mac, 1, data.size);
    } else {
      const uint32_t hw2 = (word(mac, kRingIndex + 8) & kHwMask) >> kHwShift;
      // Maps the whole ring at once if it lies in one block; otherwise the loop looks up each
      // entry by itself.
      const uint8_t* entries = dma_bytes(data.base, 8 * data.size);
      // The second condition leaves one entry unused, the same limit that fillable() sets for the
      // other rings.
      for (uint64_t e = 1; avail < nbufs && avail + 1 < data.size; ++avail) {
        const uint8_t* p = entries ? entries + 8ull * ((hw2 + avail) % data.size)
                                   : dma_bytes(data.base + 8ull * ((hw2 + avail) % data.size), 8);
        // The firmware writes the entries whole and atomically (it zeroes
        // those it takes while the MAC looks ahead).
        e = p ? __atomic_load_n(reinterpret_cast<const uint64_t*>(p), __ATOMIC_RELAXED) : 0;
        if (!e) break;
      }
    }
    if (fillable(mac, 0, st.size) < 1 || avail < nbufs) {
      ++m.recv[mac].overflows;
      return;
    }
    const uint32_t st_hw = (word(mac, kRingIndex) & kHwMask) >> kHwShift;
    uint64_t st_entry = 0;
    if (const uint8_t* e = dma_bytes(st.base + 8ull * st_hw, 8)) std::memcpy(&st_entry, e, 8);
    uint8_t* status = dma_bytes(st_entry, kStatusBytes);
    // The last check before memory is written: a frame dropped here or above counts as one
    // overflow and leaves buffers and indices as they were.
    if (!status) {
      ++m.recv[mac].overflows;
      return;
    }
    // The frame into the data ring's buffers, in ring order.
    const uint32_t d_at = kRingIndex + 4 * in.ring;
    const uint32_t d_hw = (word(mac, d_at) & kHwMask) >> kHwShift;
    uint32_t done = 0;
    for (uint32_t b = 0; b < nbufs; ++b) {
      uint64_t addr = 0;
      if (const uint8_t* e = dma_bytes(data.base + 8ull * ((d_hw + b) % data.size), 8))
        addr = __atomic_load_n(reinterpret_cast<const uint64_t*>(e), __ATOMIC_RELAXED);
      const uint32_t start = b == 0 ? offset : 0;
      // Only the first buffer loses room to the offset: 4000 bytes at offset 64 split into 1984
      // and 2016 for buffers of 2048.
      const uint32_t n = std::min<uint32_t>(len - done, buf_bytes - start);
      if (uint8_t* p = dma_bytes(addr, start + n)) std::memcpy(p + start, frame + done, n);
      done += n;
    }
    // The status record: word 0 (its done bit) is the firmware's to poll
    // while the rest is written, and is stored last, with release order.
    std::memset(status + 4, 0, kStatusBytes - 4);
    // A negative override means the true value; otherwise a test can make the record disagree with
    // what was copied.
    const uint32_t further = in.bufs_override >= 0 ? (uint32_t)in.bufs_override & 0xff : nbufs - 1;
    const uint32_t msdu_len = in.len_override >= 0 ? (uint32_t)in.len_override : len;
    // The count of further buffers sits in the byte numbered by the ring: bits 8-15 for ring 1,
    // bits 16-23 for ring 2.
    put32(status, 1, further << (8 * in.ring));
    put32(status, 3,
          (in.peer_idx & 0x7ff) | (in.encrypted ? 1u << 13 : 0) | (in.seq & 0xfff) << 16 | (in.cipher & 0xf) << 28);
    // The 64-bit pn is spread over three words: its low 32 bits here, the next 16 in word 5 and
    // the top 16 in the upper half of word 12.
    put32(status, 4, (uint32_t)in.pn);
    put32(status, 5, (in.tid & 0xf) << 28 | ((uint32_t)(in.pn >> 32) & 0xffff));
    put32(status, 12, (uint32_t)(in.pn >> 48) << 16 | (in.key_idx & 0xff));
    put32(status, 13, (uint32_t)in.pn_hi);
    put32(status, 14, (uint32_t)(in.pn_hi >> 32));
    put32(status, 6, (msdu_len & 0x3fff) | in.w6_extra);
    put32(status, 9, in.ring == 1 ? kSelLocal : kSelRemote);
    put32(status, 20, in.w20);
    put32(status, 15, (in.first_msdu ? kFirstMsdu : 0) | (in.last_msdu ? kLastMsdu : 0) | (msdu_len & 0x3fff));
    put32(status, 25, kHwWritten);
    for (uint32_t i = 0; i < 9; ++i) put32(status, 26 + i, in.sig[i]);
    put32(status, 36, kHwWritten);
    put32(status, 54, in.tsf[0]);
    put32(status, 55, in.tsf[1]);
    put32(status, 64, in.ppdu_err[0]);
    put32(status, 65, in.ppdu_err[1]);
    // Ring 2 has a second done bit here, already in place when word 0 is published.
    put32(status, 72, (in.w72 & 0xffff) | (in.ring == 2 ? kRemoteDone : 0));
    if (in.bf_capture) status[kCaptureByte] |= kCaptureBit;
    put32(status, kRateWord, in.rate_kbps);
    put32(status, kPhyModeWord, in.phy_mode & 0xffff);
    status[kErrStatusByte] = in.err_status;
    status[kRxFlagsByte] = in.rx_flags;
    // The copy starts at byte 292 and ends at 532 at the latest, within the 576 bytes of the
    // record.
    std::memcpy(status + 4 * 73, frame, std::min<uint32_t>(len, kFrameCopy));
    __atomic_store_n(reinterpret_cast<uint32_t*>(status), (in.attn & ~kDone) | kDone, __ATOMIC_RELEASE);
    // Hardware indices on: the data buffers, then the status entry.
    const uint32_t dv = word(mac, d_at);
    // The index word is read again and only its hardware half replaced, so the firmware index
    // stays. The index wraps: 511 plus 2 buffers of 512 gives 1.
    set_word(mac, d_at, (dv & ~kHwMask) | ((d_hw + nbufs) % data.size) << kHwShift);
    const uint32_t sv = word(mac, kRingIndex);
    set_word(mac, kRingIndex, (sv & ~kHwMask) | ((st_hw + 1) % st.size) << kHwShift);
    ++m.recv[mac].received;
    ok = true;
  });
  // The completed status record raises the MAC's receive interrupt line.
  if (ok) fire_line(kRxIntrNum[mac]);
  return ok;
}

// Delivers the report as the payload of an ordinary ring 1 frame, so it needs free buffers and a
// status entry like any other and returns false when they are lacking. Words sig[0] to sig[3]
// carry the chains and sig[4] the combined value.
bool rx_phy_error(uint32_t mac, const RxPhyErr& err, const uint8_t* report, uint32_t len) {
  RxMsdu m;
  m.ring = 1;
  m.attn = kAttnFirstLast | kAttnPhyErr;
  m.ppdu_err[0] = err.code;
  m.ppdu_err[1] = err.status;
  for (uint32_t i = 0; i < 4; ++i) m.sig[i] = err.chain[i];
  m.sig[4] = err.rssi_comb;
  m.tsf[0] = err.tsf[0];
  m.tsf[1] = err.tsf[1];
  return rx_receive(mac, m, report, len);
}

RxRecvStats rx_recv_stats(uint32_t mac) {
  RxRecvStats s{};
  if (mac < 2) locked([&](Model& m) { s = m.recv[mac]; });
  return s;
}

}  // namespace sim::hw::mac

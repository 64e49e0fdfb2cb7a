// The MAC model's radio arithmetic (see mac_air.h): rate entries, channel,
// 802.11 airtimes and Duration/ID.
#include "hw/mac_air.h"

#include <cstring>

#include "hw/hw_internal.h"

namespace sim::hw::mac::air {
namespace {

// The PHY's channel word: bits 0-12 hold the centre frequency in MHz once
// the firmware tuned phy 0 (the only phy with a register block).
constexpr uint32_t kPhyBlock = 0x300000, kPhyChanFreq = 0x2c0, kPhyChanFreqMask = 0x1fff;
// The rate TLVs of a standard PPDU descriptor: the PPDU TLV (word 0 bits
// 16-19 the bandwidths it may go out at) and the user TLV with one rate
// entry per bandwidth (words 7 + 3e and 8 + 3e).
constexpr uint32_t kTagPpdu = 0x5a, kTagUser = 0x5d, kTagPtr = 0x6f;
constexpr uint32_t kBwShift = 16, kEntryWordA = 7, kEntryWordB = 8, kEntryStride = 3;
// Rate entry word A: bits 14-15 streams - 1, bits 24-27 the rate or MCS,
// bits 28-29 the preamble (0 OFDM, 1 CCK, 2 HT, 3 VHT); word B bit 31 the
// short guard interval.
constexpr uint32_t kPreOfdm = 0, kPreCck = 1, kPreHt = 2;  // 3: VHT
constexpr uint32_t kCckShortPreamble = 4;
constexpr uint16_t kBandwidths[4] = {20, 40, 80, 160};
// OFDM rate codes 0-7 and CCK codes 0-3, in 500 kb/s units.
constexpr uint8_t kOfdmRate[8] = {96, 48, 24, 12, 108, 72, 36, 18};
constexpr uint8_t kCckRate[4] = {22, 11, 4, 2};
// L-SIG rate field (R1 in bit 0) to 500 kb/s units; 0 for no rate.
constexpr uint8_t kLsigRate[16] = {0, 0, 0, 0, 0, 0, 0, 0, 96, 48, 24, 12, 108, 72, 36, 18};
// Data bits per OFDM symbol of one stream at 20 MHz for MCS 0-9, times 3
// (VHT MCS 9 carries 346 2/3), and data subcarriers per bandwidth.
constexpr uint32_t kNdbps20x3[10] = {78, 156, 234, 312, 468, 624, 702, 780, 936, 1040};
constexpr uint32_t kDataSubcarriers[4] = {52, 108, 234, 468};
constexpr uint32_t kSifs2g = 10, kSifs5g = 16, kSignalExt2g = 6;
constexpr uint32_t kLegacyPreamble = 20, kDsssLong = 192, kDsssShort = 96;
constexpr uint32_t kServiceTailBits = 16 + 6;
constexpr uint32_t kHtSig = 8, kHtStf = 4, kVhtSigA = 8, kVhtStf = 4, kVhtSigB = 4, kLtf = 4;

uint32_t le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
bool band_2g(const Radio& r) { return r.freq_mhz && r.freq_mhz < 3000; }
void lowest_rate(Radio& r) {
  r.format = band_2g(r) ? PhyFormat::kDsss : PhyFormat::kOfdm;
  r.rate_500k = band_2g(r) ? 2 : 12;
}
// A payload word of TLV `tag` in the area, or null.
const uint8_t* tlv_word(const std::vector<uint8_t>& area, uint32_t tag, uint32_t word) {
  if (area.size() < 4) return nullptr;
  const uint32_t total = (le32(area.data()) & 0xffff) + 4;
  const size_t end = total < area.size() ? total : area.size();
  for (size_t off = 4; off + 4 <= end;) {
    const uint32_t h = le32(area.data() + off);
    const uint32_t len = h & 0xffff, t = h >> 16 & 0xff;
    if (t == tag) return off + 4 + 4 * word + 4 <= end && 4 * word + 4 <= len ? area.data() + off + 4 + 4 * word : nullptr;
    if (t == kTagPtr || (len == 0 && t == 0)) return nullptr;
    off += 4 + len;
  }
  return nullptr;
}
uint32_t ofdm_symbols(uint32_t bits, uint32_t ndbps) { return ndbps ? (bits + ndbps - 1) / ndbps : 0; }

}  // namespace

uint32_t channel_mhz(uint32_t mac) {
  if (mac != 0) return 0;
  return detail::window_peek(kPhyBlock + kPhyChanFreq) & kPhyChanFreqMask;
}

void tx_rate(Radio& r, const std::vector<uint8_t>& tlv_area) {
  lowest_rate(r);
  const uint8_t* ppdu = tlv_word(tlv_area, kTagPpdu, 0);
  if (!ppdu) return;
  const uint32_t bw_mask = le32(ppdu) >> kBwShift & 0xf;
  for (int e = 3; e >= 0; --e) {
    if (!(bw_mask >> e & 1)) continue;
    const uint8_t* a = tlv_word(tlv_area, kTagUser, kEntryWordA + kEntryStride * (uint32_t)e);
    const uint8_t* b = tlv_word(tlv_area, kTagUser, kEntryWordB + kEntryStride * (uint32_t)e);
    if (!a || !b) return;
    const uint32_t wa = le32(a), wb = le32(b);
    const uint32_t code = wa >> 24 & 0xf, pre = wa >> 28 & 3;
    r.bw_mhz = kBandwidths[e];
    r.nss = (uint8_t)((wa >> 14 & 3) + 1);
    r.short_gi = wb >> 31 & 1;
    switch (pre) {
      case kPreCck:
        r.format = PhyFormat::kDsss;
        r.rate_500k = kCckRate[code & 3];
        r.short_preamble = (code & kCckShortPreamble) && r.rate_500k != 2;
        r.bw_mhz = 20;
        break;
      case kPreOfdm:
        r.format = PhyFormat::kOfdm;
        r.rate_500k = kOfdmRate[code & 7];
        r.bw_mhz = 20;
        break;
      case kPreHt:
        r.format = PhyFormat::kHt;
        r.mcs = (uint8_t)(code & 7);
        if (r.bw_mhz > 40) r.bw_mhz = 40;
        break;
      default:
        r.format = PhyFormat::kVht;
        r.mcs = (uint8_t)(code > 9 ? 9 : code);
        break;
    }
    return;
  }
}

void rx_rate(Radio& r, uint32_t l_sig) {
  lowest_rate(r);
  if (const uint8_t rate = kLsigRate[l_sig & 0xf]) {
    r.format = PhyFormat::kOfdm;
    r.rate_500k = rate;
  }
}

uint32_t sifs_us(const Radio& r) { return band_2g(r) ? kSifs2g : kSifs5g; }

uint32_t airtime_us(const Radio& r, uint32_t psdu_bytes) {
  const uint32_t bits = kServiceTailBits + 8 * psdu_bytes;
  const uint32_t ext = band_2g(r) ? kSignalExt2g : 0;
  switch (r.format) {
    case PhyFormat::kDsss: {
      const uint32_t rate = r.rate_500k ? r.rate_500k : 2;
      return (r.short_preamble ? kDsssShort : kDsssLong) + (16 * psdu_bytes + rate - 1) / rate;
    }
    case PhyFormat::kOfdm:
      return kLegacyPreamble + 4 * ofdm_symbols(bits, 2 * (r.rate_500k ? r.rate_500k : 12)) + ext;
    case PhyFormat::kHt:
    case PhyFormat::kVht: {
      uint32_t bw = 0;
      while (bw < 3 && kBandwidths[bw] < r.bw_mhz) ++bw;
      const uint32_t ndbps = kNdbps20x3[r.mcs % 10] * r.nss * kDataSubcarriers[bw] / (52 * 3);
      const uint32_t symbols = ofdm_symbols(bits, ndbps);
      // Symbols of 4 us, or 3.6 us with the short guard interval (rounded up).
      const uint32_t data = r.short_gi ? (symbols * 36 + 9) / 10 : 4 * symbols;
      const uint32_t head = kLegacyPreamble + (r.format == PhyFormat::kHt ? kHtSig + kHtStf
                                                                          : kVhtSigA + kVhtStf + kVhtSigB) +
                            kLtf * r.nss;
      return head + data + ext;
    }
  }
  return 0;
}

uint16_t duration_id(const Radio& r, bool block_ack) {
  // The answer goes at the band's control response rate: 1 Mb/s to a DSSS
  // PPDU, else 6 Mb/s OFDM.
  Radio resp;
  resp.freq_mhz = r.freq_mhz;
  resp.format = r.format == PhyFormat::kDsss ? PhyFormat::kDsss : PhyFormat::kOfdm;
  resp.rate_500k = r.format == PhyFormat::kDsss ? 2 : 12;
  return (uint16_t)(sifs_us(r) + airtime_us(resp, block_ack ? kBlockAckBytes : kAckBytes));
}

}  // namespace sim::hw::mac::air

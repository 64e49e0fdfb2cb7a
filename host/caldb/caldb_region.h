// Host side of the calibration database: reads the 639208-byte record the
// firmware keeps in host-shared region 7 and the 1128-byte CalDBToHost
// record, from their layout (written independently of the firmware's own
// definitions, so that tests check the firmware against the layout).
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace host::caldb {

constexpr uint32_t kFileBytes = 639208;
// RF detector records (two of 72 bytes).
constexpr uint32_t kRfdet = 633616, kRfdetBytes = 72;
constexpr uint32_t kChains = 2;
constexpr uint32_t kRfsubs = 47;      // normal arrays [chain][rfsub 0..46]
constexpr uint32_t kSg1Rfsubs = 12;   // search-group-1 arrays [chain][0..11]

// The record arrays: where they start and how long one record is.
struct array_desc {
  uint32_t offset, record_bytes, per_chain;
};
constexpr array_desc kTxIq{336, 480, kRfsubs};
constexpr array_desc kRxIq{45456, 480, kRfsubs};
constexpr array_desc kRxDco{90576, 1040, kRfsubs};
constexpr array_desc kTxLo{188336, 160, kRfsubs};
constexpr array_desc kDpd{203376, 1132, kRfsubs};
constexpr array_desc kMemDpd{309784, 1588, kRfsubs};
constexpr array_desc kRxDcoDtim{459056, 1040, kRfsubs};
constexpr array_desc kSg1TxIq{556816, 480, kSg1Rfsubs};
constexpr array_desc kSg1RxIq{568336, 480, kSg1Rfsubs};
constexpr array_desc kSg1RxDco{579856, 1040, kSg1Rfsubs};
constexpr array_desc kSg1TxLo{629776, 160, kSg1Rfsubs};
constexpr uint32_t kAdcStatus0 = 633760, kAdcStatus1 = 633792, kAdcVals = 633824;
constexpr uint32_t kClpc = 633880, kClpcBytes = 144, kClpcRfsubs = 37;

// Header fields (chain c at the offset plus c times the width).
constexpr uint32_t kCalTempBin = 24, kCurTempBin = 26, kTempStampUs = 28, kCurTemp = 36, kCalTemp = 40;
constexpr uint32_t kTempOffset = 48, kTempOffsetSet = 50, kCalDoneBitmap = 64;

// CalDBToHost: sections 0 RX DC offset, 1 TX-IQ, 2 RX-IQ, 3 TX-LO, 4 DPD,
// 5 memory DPD; chain c at 94 c, rfsub r at 2 r: {stored status, done}.
constexpr uint32_t kToHostBytes = 1128, kToHostSection = 188, kToHostChain = 94;

inline uint32_t u32_at(const uint8_t* p, uint32_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
inline void put_u32(uint8_t* p, uint32_t off, uint32_t v) { std::memcpy(p + off, &v, 4); }
inline int16_t i16_at(const uint8_t* p, uint32_t off) {
  int16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}

// A view of region 7.
struct region {
  uint8_t* base;

  uint8_t* record(const array_desc& a, uint32_t chain, uint32_t rfsub) const {
    return base + a.offset + (chain * a.per_chain + rfsub) * a.record_bytes;
  }
  uint32_t status(const array_desc& a, uint32_t chain, uint32_t rfsub) const { return u32_at(record(a, chain, rfsub), 0); }
  void set_status(const array_desc& a, uint32_t chain, uint32_t rfsub, uint32_t v) const {
    put_u32(record(a, chain, rfsub), 0, v);
  }
  // RX DC offset: the reuse count at 8.
  uint32_t reuse(const array_desc& a, uint32_t chain, uint32_t rfsub) const { return u32_at(record(a, chain, rfsub), 8); }
  // RX DC offset: the refresh stamp (flag byte at 4, microseconds at 12)
  // and the correction data from byte 32 on.
  uint8_t rxdco_stamped(const array_desc& a, uint32_t chain, uint32_t rfsub) const { return record(a, chain, rfsub)[4]; }
  uint32_t rxdco_stamp_us(const array_desc& a, uint32_t chain, uint32_t rfsub) const {
    return u32_at(record(a, chain, rfsub), 12);
  }
  struct rxdco_data {
    uint32_t range[4];                 // RF I, RF Q, baseband I, baseband Q
    uint32_t rf_i[60], rf_q[60];       // RF-stage DAC codes
    uint32_t bb_i[64], bb_q[64];       // baseband-stage DAC codes
  };
  rxdco_data rxdco(const array_desc& a, uint32_t chain, uint32_t rfsub) const {
    rxdco_data d;
    const uint8_t* p = record(a, chain, rfsub) + 32;
    uint32_t* out[5] = {d.range, d.rf_i, d.rf_q, d.bb_i, d.bb_q};
    const uint32_t n[5] = {4, 60, 60, 64, 64};
    for (uint32_t k = 0; k < 5; ++k)
      for (uint32_t i = 0; i < n[k]; ++i, p += 4) out[k][i] = u32_at(p, 0);
    return d;
  }
  // Combined calibration records: 32-byte header, then the words as the
  // registers hold them. TX-IQ and RX-IQ: gain index g, tap n (7 per gain)
  // at 32 + 4 (7 g + n); one IQ word has magnitude bits 0-8 and phase bits
  // 9-17, both 9-bit two's complement. TX-LO: 16 digital words at 32 (in-phase
  // bits 16-26, quadrature bits 5-15, 11-bit two's complement), 16 analog
  // words at 96.
  uint32_t iq_word(const array_desc& a, uint32_t chain, uint32_t rfsub, uint32_t gain, uint32_t tap) const {
    return u32_at(record(a, chain, rfsub), 32 + 4 * (7 * gain + tap));
  }
  static int32_t iq_mag(uint32_t w) { return sext(w, 9); }
  static int32_t iq_phs(uint32_t w) { return sext(w >> 9, 9); }
  uint32_t txlo_word(const array_desc& a, uint32_t chain, uint32_t rfsub, uint32_t gain, bool analog) const {
    return u32_at(record(a, chain, rfsub), (analog ? 96 : 32) + 4 * gain);
  }
  static int32_t txlo_i(uint32_t w) { return sext(w >> 16, 11); }
  static int32_t txlo_q(uint32_t w) { return sext(w >> 5, 11); }
  static int32_t sext(uint32_t v, uint32_t bits) {
    const uint32_t m = 1u << (bits - 1);
    return static_cast<int32_t>((v & ((1u << bits) - 1)) ^ m) - static_cast<int32_t>(m);
  }
  uint8_t cal_temp_bin(uint32_t c) const { return base[kCalTempBin + c]; }
  uint8_t cur_temp_bin(uint32_t c) const { return base[kCurTempBin + c]; }
  uint32_t temp_stamp_us(uint32_t c) const { return u32_at(base, kTempStampUs + 4 * c); }
  int16_t cur_temp(uint32_t c) const { return i16_at(base, kCurTemp + 2 * c); }
  int16_t cal_temp(uint32_t c) const { return i16_at(base, kCalTemp + 2 * c); }
  int8_t temp_offset(uint32_t c) const { return static_cast<int8_t>(base[kTempOffset + c]); }
  uint8_t temp_offset_set(uint32_t c) const { return base[kTempOffsetSet + c]; }
  uint32_t cal_done_bitmap() const { return u32_at(base, kCalDoneBitmap); }
  uint8_t* clpc(uint32_t rfsub) const { return base + kClpc + rfsub * kClpcBytes; }
  // RF detector, band b (0 5 GHz, 1 2 GHz): chain c's valid word at 32 c, value at 64 + 4 c.
  uint32_t rfdet_valid(uint32_t b, uint32_t c) const { return u32_at(base, kRfdet + kRfdetBytes * b + 32 * c); }
  void set_rfdet_valid(uint32_t b, uint32_t c, uint32_t v) const { put_u32(base, kRfdet + kRfdetBytes * b + 32 * c, v); }
  uint32_t rfdet_value(uint32_t b, uint32_t c) const { return u32_at(base, kRfdet + kRfdetBytes * b + 64 + 4 * c); }
  void set_rfdet_value(uint32_t b, uint32_t c, uint32_t v) const {
    put_u32(base, kRfdet + kRfdetBytes * b + 64 + 4 * c, v);
  }
  // DPD record (1132 bytes): attempt count at 4, valid-table bits at 13
  // (bit p: the table at position p), attempted-table bits at 28; the four
  // 64-entry tables at 32 + 256 p; control words w0..w3 at 1056; results
  // words 0..13 at 1072 (0-3 quality, 4 dcI, 5 dcQ, 6 SQ index, 7 AGC2
  // power, 8 RX gain, 9 MHz, 10-13 small-signal gain of positions 0-3).
  static constexpr uint32_t kDpdAttempts = 4, kDpdValid = 13, kDpdAttempted = 28;
  static constexpr uint32_t kDpdTables = 32, kDpdCtrl = 1056, kDpdResults = 1072;
  uint8_t dpd_attempts(uint32_t c, uint32_t r) const { return record(kDpd, c, r)[kDpdAttempts]; }
  uint8_t dpd_valid(uint32_t c, uint32_t r) const { return record(kDpd, c, r)[kDpdValid]; }
  uint8_t dpd_attempted(uint32_t c, uint32_t r) const { return record(kDpd, c, r)[kDpdAttempted]; }
  uint32_t dpd_table(uint32_t c, uint32_t r, uint32_t p, uint32_t i) const {
    return u32_at(record(kDpd, c, r), kDpdTables + 256 * p + 4 * i);
  }
  uint32_t dpd_ctrl(uint32_t c, uint32_t r, uint32_t w) const { return u32_at(record(kDpd, c, r), kDpdCtrl + 4 * w); }
  uint32_t dpd_result(uint32_t c, uint32_t r, uint32_t w) const {
    return u32_at(record(kDpd, c, r), kDpdResults + 4 * w);
  }
  void set_dpd_valid(uint32_t c, uint32_t r, uint8_t v) const { record(kDpd, c, r)[kDpdValid] = v; }
  void set_dpd_table(uint32_t c, uint32_t r, uint32_t p, uint32_t i, uint32_t v) const {
    put_u32(record(kDpd, c, r), kDpdTables + 256 * p + 4 * i, v);
  }
  void set_dpd_ctrl(uint32_t c, uint32_t r, uint32_t w, uint32_t v) const {
    put_u32(record(kDpd, c, r), kDpdCtrl + 4 * w, v);
  }
  void set_dpd_result(uint32_t c, uint32_t r, uint32_t w, uint32_t v) const {
    put_u32(record(kDpd, c, r), kDpdResults + 4 * w, v);
  }
  // Memory-DPD record (1588 bytes): the head bytes as in the DPD record;
  // coefficient blocks of 21 words at 32 + 84 p (words 0-19 for the
  // coefficient registers, 20 the memoryless gain coefficient); memoryless
  // tables at 368 + 256 p; control data of 40 bytes at 1428 + 40 p.
  static constexpr uint32_t kMemCoefs = 32, kMemTables = 368, kMemCtrl = 1428;
  struct memdpd_ctrl {
    uint32_t n_shifter, nmsex10, sm_sig_gain_memless, sm_sig_gain_mem;
    uint8_t gain, pa, valid_bit;
  };
  uint8_t memdpd_valid(uint32_t c, uint32_t r) const { return record(kMemDpd, c, r)[kDpdValid]; }
  uint32_t memdpd_coef(uint32_t c, uint32_t r, uint32_t p, uint32_t j) const {
    return u32_at(record(kMemDpd, c, r), kMemCoefs + 84 * p + 4 * j);
  }
  uint32_t memdpd_table(uint32_t c, uint32_t r, uint32_t p, uint32_t i) const {
    return u32_at(record(kMemDpd, c, r), kMemTables + 256 * p + 4 * i);
  }
  memdpd_ctrl memdpd_control(uint32_t c, uint32_t r, uint32_t p) const {
    const uint8_t* q = record(kMemDpd, c, r) + kMemCtrl + 40 * p;
    return {u32_at(q, 0), u32_at(q, 4), u32_at(q, 8), u32_at(q, 12), q[16], q[17], q[18]};
  }
  void set_memdpd_valid(uint32_t c, uint32_t r, uint8_t v) const { record(kMemDpd, c, r)[kDpdValid] = v; }
  void set_memdpd_coef(uint32_t c, uint32_t r, uint32_t p, uint32_t j, uint32_t v) const {
    put_u32(record(kMemDpd, c, r), kMemCoefs + 84 * p + 4 * j, v);
  }
  void set_memdpd_table(uint32_t c, uint32_t r, uint32_t p, uint32_t i, uint32_t v) const {
    put_u32(record(kMemDpd, c, r), kMemTables + 256 * p + 4 * i, v);
  }
  void set_memdpd_control(uint32_t c, uint32_t r, uint32_t p, const memdpd_ctrl& d) const {
    uint8_t* q = record(kMemDpd, c, r) + kMemCtrl + 40 * p;
    put_u32(q, 0, d.n_shifter);
    put_u32(q, 4, d.nmsex10);
    put_u32(q, 8, d.sm_sig_gain_memless);
    put_u32(q, 12, d.sm_sig_gain_mem);
    q[16] = d.gain;
    q[17] = d.pa;
    q[18] = d.valid_bit;
  }
  // A packed 12+12-bit value (first part bits 12-23, second bits 0-11).
  static uint32_t pack12(int32_t first, int32_t second) {
    return (static_cast<uint32_t>(first) & 0xFFF) << 12 | (static_cast<uint32_t>(second) & 0xFFF);
  }
  // ADC: the status word of select s, the 28 stored values.
  uint32_t adc_status(uint32_t s) const { return u32_at(base, s ? kAdcStatus1 : kAdcStatus0); }
  void set_adc_status(uint32_t s, uint32_t v) const { put_u32(base, s ? kAdcStatus1 : kAdcStatus0, v); }
  uint16_t adc_val(uint32_t i) const {
    uint16_t v;
    std::memcpy(&v, base + kAdcVals + 2 * i, 2);
    return v;
  }
  void set_adc_val(uint32_t i, uint16_t v) const { std::memcpy(base + kAdcVals + 2 * i, &v, 2); }
};

// One CalDBToHost entry.
struct to_host_entry {
  uint8_t stored, done;
};
inline to_host_entry to_host(const uint8_t* rec, uint32_t section, uint32_t chain, uint32_t rfsub) {
  const uint8_t* p = rec + section * kToHostSection + chain * kToHostChain + 2 * rfsub;
  return {p[0], p[1]};
}

// The group-0 rfsub of a channel (channel-group table A, the default
// table of the board's calibration flags): the first row of the bandwidth
// class (0 20 MHz, 1 40 MHz, 2 80 MHz) whose inclusive range holds the
// centre frequency; -1 when none does.
inline int group0_rfsub(uint32_t bw_class, uint32_t mhz) {
  struct row {
    uint16_t lo, hi;
  };
  static constexpr row kRows[37] = {
      {2412, 2417}, {2422, 2427}, {2432, 2442}, {2447, 2452}, {2457, 2467}, {2472, 2484},   // 20 MHz, 2.4 GHz
      {5170, 5210}, {5210, 5270}, {5270, 5320}, {5500, 5550}, {5550, 5610}, {5610, 5670},   // 20 MHz, 5 GHz
      {5670, 5735}, {5735, 5795}, {5795, 5835}, {5835, 5930},
      {2412, 2427}, {2432, 2442}, {2447, 2484},                                             // 40 MHz
      {5170, 5210}, {5210, 5250}, {5250, 5290}, {5290, 5485}, {5485, 5530}, {5530, 5570},
      {5570, 5610}, {5610, 5650}, {5650, 5690}, {5690, 5735}, {5735, 5775}, {5775, 5855},
      {5180, 5255}, {5255, 5330}, {5500, 5570}, {5570, 5650}, {5650, 5730}, {5730, 5825},   // 80 MHz
  };
  static constexpr uint32_t kFirst[3] = {0, 16, 31}, kLast[3] = {15, 30, 36};
  if (bw_class > 2) return -1;
  for (uint32_t r = kFirst[bw_class]; r <= kLast[bw_class]; ++r)
    if (mhz >= kRows[r].lo && mhz <= kRows[r].hi) return (int)r;
  return -1;
}

}  // namespace host::caldb

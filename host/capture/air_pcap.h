// pcap capture of the air: every frame on the MAC model's air, both
// directions (the device's MPDUs, a station's or the peer station's frames
// to it), as an 802.11 frame behind a radiotap header, so that an
// independent decoder (tshark, Wireshark) can read what the firmware sent
// and what it was sent.
//
// File: the classic pcap header (magic 0xa1b2c3d4, version 2.4, snap
// length 65535, link type LINKTYPE_IEEE802_11_RADIOTAP, 127), then one
// record per MPDU: the record header (seconds, microseconds, captured and
// original length), the radiotap header and the frame (no FCS). Timestamps
// are the PPDU's start on the MAC's air (virtual in tests and wlan-sim: the
// same run writes the same file); records are in that order over both MACs.
//
// Radiotap (version 0, fields in bit order, each at its natural alignment
// from the header's start): TSFT (the MAC's TSF at the PPDU's start),
// Flags (short preamble, bad FCS), Rate (DSSS and OFDM PPDUs), Channel
// (when the PHY is tuned: frequency, 2 GHz or 5 GHz, CCK or OFDM), dB
// antenna signal (a received frame whose signal the MAC measured), TX
// flags (frames the device sent; no-ACK for group frames), MCS (HT: MCS
// index, bandwidth, guard interval), A-MPDU status (subframes of an A-MPDU:
// one reference number per PPDU, the last subframe marked) and VHT (guard
// interval, bandwidth, MCS and streams of user 0).
//
// What goes in: each PPDU's MPDUs in order; a PPDU the model put on the air
// without a command (air_send, or a station's frame) as its one frame; a
// PPDU without MPDUs (a command whose entries the model could not read)
// adds nothing.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hw/sim_mac_sched.h"

namespace wlan_capture {

constexpr uint32_t kLinkTypeRadiotap = 127;

// Radiotap field numbers (bits of the present word) and values.
enum : uint32_t {
  kRtTsft = 0,
  kRtFlags = 1,
  kRtRate = 2,
  kRtChannel = 3,
  kRtDbAntSignal = 12,
  kRtTxFlags = 15,
  kRtMcs = 19,
  kRtAmpdu = 20,
  kRtVht = 21,
};
constexpr uint8_t kRtFlagShortPreamble = 0x02, kRtFlagBadFcs = 0x40;
constexpr uint16_t kRtChanCck = 0x0020, kRtChanOfdm = 0x0040, kRtChan2g = 0x0080, kRtChan5g = 0x0100;
constexpr uint16_t kRtTxNoAck = 0x0008;
// MCS known bits: bandwidth, MCS, guard interval, format, FEC, STBC and
// extension streams (the model's HT PPDUs are mixed format, BCC, no STBC,
// no extension streams: those flags stay 0).
constexpr uint8_t kRtMcsKnownAll = 0x7f, kRtMcsBw40 = 1, kRtMcsSgi = 0x04;
constexpr uint16_t kRtAmpduLastKnown = 0x0004, kRtAmpduLast = 0x0008;
// VHT known bits: STBC (none), guard interval and bandwidth.
constexpr uint16_t kRtVhtKnownStbc = 0x0001, kRtVhtKnownGi = 0x0004, kRtVhtKnownBw = 0x0040;
constexpr uint8_t kRtVhtSgi = 0x04;

// The radiotap header of one frame of a PPDU (`last`: the last subframe
// of an A-MPDU).
inline std::vector<uint8_t> radiotap(const sim::hw::mac::sched::Radio& r, const std::vector<uint8_t>& frame,
                                     bool last) {
  using sim::hw::mac::sched::PhyFormat;
  std::vector<uint8_t> h = {0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t present = 0;
  auto field = [&](uint32_t bit, size_t align) {
    present |= 1u << bit;
    while (h.size() % align) h.push_back(0);
  };
  auto u8 = [&](uint32_t v) { h.push_back((uint8_t)v); };
  auto u16 = [&](uint32_t v) {
    u8(v);
    u8(v >> 8);
  };
  auto u32 = [&](uint32_t v) {
    u16(v);
    u16(v >> 16);
  };
  const bool legacy = r.format == PhyFormat::kDsss || r.format == PhyFormat::kOfdm;
  field(kRtTsft, 8);
  u32((uint32_t)r.tsf);
  u32((uint32_t)(r.tsf >> 32));
  field(kRtFlags, 1);
  u8((r.short_preamble ? kRtFlagShortPreamble : 0) | (r.fcs_error ? kRtFlagBadFcs : 0));
  if (legacy) {
    field(kRtRate, 1);
    u8(r.rate_500k);
  }
  if (r.freq_mhz) {
    field(kRtChannel, 2);
    u16(r.freq_mhz);
    u16((r.freq_mhz < 3000 ? kRtChan2g : kRtChan5g) | (r.format == PhyFormat::kDsss ? kRtChanCck : kRtChanOfdm));
  }
  if (!r.transmitted && r.rssi != 0x80) {
    field(kRtDbAntSignal, 1);
    u8(r.rssi);
  }
  if (r.transmitted) {
    field(kRtTxFlags, 2);
    u16(frame.size() >= 10 && (frame[4] & 1) ? kRtTxNoAck : 0);
  }
  if (r.format == PhyFormat::kHt) {
    field(kRtMcs, 1);
    u8(kRtMcsKnownAll);
    u8((r.bw_mhz >= 40 ? kRtMcsBw40 : 0) | (r.short_gi ? kRtMcsSgi : 0));
    u8((uint32_t)(r.nss - 1) * 8 + r.mcs);
  }
  if (r.ampdu_ref) {
    field(kRtAmpdu, 4);
    u32(r.ampdu_ref);
    u16(kRtAmpduLastKnown | (last ? kRtAmpduLast : 0));
    u8(0);
    u8(0);
  }
  if (r.format == PhyFormat::kVht) {
    field(kRtVht, 2);
    u16(kRtVhtKnownStbc | kRtVhtKnownGi | kRtVhtKnownBw);
    u8(r.short_gi ? kRtVhtSgi : 0);
    u8(r.bw_mhz >= 160 ? 11 : r.bw_mhz >= 80 ? 4 : r.bw_mhz >= 40 ? 1 : 0);
    u8((uint32_t)r.mcs << 4 | r.nss);
    u8(0);
    u8(0);
    u8(0);
    u8(0);  // coding
    u8(0);  // group id
    u16(0); // partial AID
  }
  h[2] = (uint8_t)h.size();
  h[3] = (uint8_t)(h.size() >> 8);
  for (int i = 0; i < 4; ++i) h[4 + i] = (uint8_t)(present >> (8 * i));
  return h;
}

// The air logs of both MACs as one, in air order (start time, then the
// order the model logged them in).
inline std::vector<sim::hw::mac::sched::Ppdu> in_air_order(std::vector<sim::hw::mac::sched::Ppdu> a,
                                                           std::vector<sim::hw::mac::sched::Ppdu> b) {
  using sim::hw::mac::sched::Ppdu;
  a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  std::stable_sort(a.begin(), a.end(), [](const Ppdu& x, const Ppdu& y) {
    return x.radio.start_us != y.radio.start_us ? x.radio.start_us < y.radio.start_us : x.order < y.order;
  });
  return a;
}

class AirPcapWriter {
 public:
  AirPcapWriter() = default;
  ~AirPcapWriter() { (void)close(); }
  AirPcapWriter(const AirPcapWriter&) = delete;
  AirPcapWriter& operator=(const AirPcapWriter&) = delete;

  // Creates the file and writes its header; false when it cannot.
  bool open(const std::string& path) {
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_) return false;
    failed_ = false;
    packets_ = 0;
    put32(0xa1b2c3d4u);
    put16(2);
    put16(4);
    put32(0);       // time zone
    put32(0);       // accuracy
    put32(65535);   // snap length
    put32(kLinkTypeRadiotap);
    return !failed_;
  }
  // One 802.11 frame (no FCS) of a PPDU with radio `r`.
  void frame(const std::vector<uint8_t>& f, const sim::hw::mac::sched::Radio& r, bool last = true) {
    if (!f_ || f.empty()) return;
    const std::vector<uint8_t> rt = radiotap(r, f, last);
    const uint32_t len = (uint32_t)(rt.size() + f.size());
    put32((uint32_t)(r.start_us / 1000000));
    put32((uint32_t)(r.start_us % 1000000));
    put32(len);
    put32(len);
    put(rt.data(), rt.size());
    put(f.data(), f.size());
    ++packets_;
  }
  // Every frame of `ppdus` (see the top of the file), in their order.
  void ppdus(const std::vector<sim::hw::mac::sched::Ppdu>& ppdus) {
    for (size_t i = 0; i < ppdus.size(); ++i) {
      const sim::hw::mac::sched::Ppdu& pp = ppdus[i];
      if (!pp.mpdus.empty()) {
        for (size_t k = 0; k < pp.mpdus.size(); ++k) frame(pp.mpdus[k].frame, pp.radio, k + 1 == pp.mpdus.size());
      } else if (is_air_send(pp)) {
        // A station's A-MPDU is logged subframe by subframe: the last is
        // the one no later subframe of the same reference follows.
        bool last = true;
        if (pp.radio.ampdu_ref)
          for (size_t k = i + 1; k < ppdus.size() && last && ppdus[k].radio.start_us == pp.radio.start_us; ++k)
            last = !(ppdus[k].from_peer && ppdus[k].radio.ampdu_ref == pp.radio.ampdu_ref);
        frame(pp.data, pp.radio, last);
      }
    }
  }
  // Closes the file; false when any write or the close failed.
  bool close() {
    if (!f_) return !failed_;
    if (std::fclose(f_) != 0) failed_ = true;
    f_ = nullptr;
    return !failed_;
  }
  bool is_open() const { return f_ != nullptr; }
  uint64_t packets() const { return packets_; }

 private:
  static bool is_air_send(const sim::hw::mac::sched::Ppdu& pp) {
    for (uint32_t w : pp.cmd)
      if (w) return false;
    return pp.tlv_area.empty();
  }
  void put(const void* p, size_t n) {
    if (f_ && std::fwrite(p, 1, n, f_) != n) failed_ = true;
  }
  void put32(uint32_t v) {
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    put(b, 4);
  }
  void put16(uint16_t v) {
    const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    put(b, 2);
  }
  FILE* f_ = nullptr;
  bool failed_ = false;
  uint64_t packets_ = 0;
};

}  // namespace wlan_capture

// pcap capture of the air: every MPDU the MAC model put on the air log, as
// an 802.11 frame behind a radiotap header, so that an independent decoder
// (tshark, Wireshark) can read what the firmware sent.
//
// File: the classic pcap header (magic 0xa1b2c3d4, version 2.4, snap
// length 65535, link type LINKTYPE_IEEE802_11_RADIOTAP, 127), then one
// record per MPDU: the record header (seconds, microseconds, captured and
// original length), a 9-byte radiotap header (version 0, length 9, present
// word with only the Flags field, flags 0: no FCS at the end) and the
// frame. Timestamps are the model's clock when the PPDU went out (virtual
// in tests and wlan-sim: the same run writes the same file).
//
// What goes in: each PPDU's MPDUs in order; a PPDU the model put on the air
// without a command (air_send, or a frame of the peer station) as its one
// frame; a PPDU without MPDUs
// (a command whose entries the model could not read) adds nothing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hw/sim_mac_sched.h"

namespace wlan_capture {

constexpr uint32_t kLinkTypeRadiotap = 127;
constexpr uint32_t kRadiotapLen = 9;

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
  // One 802.11 frame (no FCS) at `time_us`.
  void frame(const std::vector<uint8_t>& f, uint64_t time_us) {
    if (!f_ || f.empty()) return;
    const uint32_t len = (uint32_t)(kRadiotapLen + f.size());
    put32((uint32_t)(time_us / 1000000));
    put32((uint32_t)(time_us % 1000000));
    put32(len);
    put32(len);
    const uint8_t rt[kRadiotapLen] = {0, 0, (uint8_t)kRadiotapLen, 0, 0x02, 0, 0, 0, 0x00};
    put(rt, sizeof rt);
    put(f.data(), f.size());
    ++packets_;
  }
  // Every MPDU of `ppdus` (see the top of the file).
  void ppdus(const std::vector<sim::hw::mac::sched::Ppdu>& ppdus) {
    for (const sim::hw::mac::sched::Ppdu& pp : ppdus) {
      if (!pp.mpdus.empty()) {
        for (const sim::hw::mac::sched::Mpdu& m : pp.mpdus) frame(m.frame, pp.time_us);
      } else if (is_air_send(pp)) {
        frame(pp.data, pp.time_us);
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

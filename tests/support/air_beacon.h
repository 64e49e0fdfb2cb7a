// Beacons from the air: a small builder of beacon frames (header, fixed
// fields, elements, frame check sequence) and the hook that hands one, with
// the receive-descriptor fields it came with, to the station's own-beacon
// client the way the offload manager does (the sender's lower-MAC peer from
// the peer table, then wlan_vdev_handle_own_beacon).
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/wlan_vdev_misc_api.h"

namespace test_air {

class Beacon {
 public:
  explicit Beacon(const uint8_t* bssid, uint16_t bintval_tu = 100) : f_(WLAN_BCN_IE_OFFSET, 0) {
    f_[0] = 0x80;  // management, beacon
    std::memset(&f_[4], 0xff, 6);
    std::memcpy(&f_[10], bssid, 6);
    std::memcpy(&f_[16], bssid, 6);
    f_[32] = (uint8_t)bintval_tu;
    f_[33] = (uint8_t)(bintval_tu >> 8);
    f_[34] = 0x01;  // ESS
  }
  Beacon& ie(uint8_t id, const std::vector<uint8_t>& body) {
    f_.push_back(id);
    f_.push_back((uint8_t)body.size());
    f_.insert(f_.end(), body.begin(), body.end());
    return *this;
  }
  Beacon& vendor(const std::vector<uint8_t>& body) { return ie(221, body); }
  Beacon& ds(uint8_t chan) { return ie(3, {chan}); }
  // HT Capabilities receiving `nss` streams.
  Beacon& ht(uint32_t nss) {
    std::vector<uint8_t> b(26, 0);
    for (uint32_t i = 0; i < nss && i < 4; ++i) b[3 + i] = 0xff;
    return ie(45, b);
  }
  // VHT Capabilities receiving `nss` streams.
  Beacon& vht(uint32_t nss) {
    std::vector<uint8_t> b(12, 0);
    uint32_t map = 0xffff;
    for (uint32_t i = 0; i < nss && i < 8; ++i) map &= ~(3u << (2 * i));
    b[4] = (uint8_t)map;
    b[5] = (uint8_t)(map >> 8);
    return ie(191, b);
  }
  // The frame without its check sequence.
  std::vector<uint8_t> bytes() const { return f_; }
  // The frame as received, with a (dummy) check sequence.
  std::vector<uint8_t> with_fcs() const {
    std::vector<uint8_t> f = f_;
    f.insert(f.end(), WLAN_FCS_BYTES, 0);
    return f;
  }

 private:
  std::vector<uint8_t> f_;
};

// The descriptor fields a beacon arrives with.
struct RxFields {
  uint32_t mhz = 2412;
  uint32_t rate_kbps = 6000;
  uint8_t rssi = 40;
  uint32_t tstamp = 0x1234;
};

// Hands `frame` (check sequence included) to the own-beacon client as the
// offload manager would; -1 when no peer row with a lower-MAC peer has the
// sender's address.
inline int own_beacon(wlan_dev* dev, const std::vector<uint8_t>& frame, const RxFields& rx = {}) {
  if (frame.size() < WLAN_BCN_HDR_BYTES) return -1;
  wlan_peer* p = wlan_find_peer_by_mac(dev, frame.data() + 10);
  if (!p || !p->wal) return -1;
  const wlan_rx_beacon r = {frame.data(), (uint32_t)frame.size(), rx.tstamp, rx.mhz, rx.rate_kbps, rx.rssi};
  return wlan_vdev_handle_own_beacon(p->wal, &r);
}

}  // namespace test_air

// Fuzz target of key installation (0x5009 into key management). The device
// is created and taken through WMI init once, with an access-point vdev (two
// stations as peers) and a station vdev (its access point as BSS peer);
// each input is a sequence of steps: byte 0 picks the step, byte 1 the
// length n of the bytes that follow. An install step takes the vdev, the
// peer, key index, key flags, cipher code, the key length the command
// announces, both MIC lengths and up to 64 key bytes from them; any cipher,
// length, index and flags may come. A raw step sends the bytes as the
// command's TLVs. A peer step deletes one of the access point's stations
// with its keys and creates it again. None may end in an assert or a
// sanitizer finding; keys and saved entries carry over between inputs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

namespace {

enum : uint32_t { kInstall = 0, kRaw = 1, kPeer = 2 };
constexpr uint32_t kSteps = 3;
constexpr uint32_t kInstallKeyId = 0x5009;
constexpr uint8_t kApMac[6] = {0x02, 0, 0, 0, 0x41, 0};
constexpr uint8_t kStaMac[6] = {0x02, 0, 0, 0, 0x41, 1};
constexpr uint8_t kBssMac[6] = {0x02, 0, 0, 0, 0x42, 0};
constexpr uint8_t kPeers[3][6] = {{0x02, 0, 0, 0, 0x43, 1}, {0x02, 0, 0, 0, 0x43, 2}, {0x02, 0, 0, 0, 0x43, 3}};
constexpr size_t kFields = 1 + 1 + 4 * 6;   // vdev, peer, index, flags, cipher, length, MIC lengths

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

void boot() {
  wlan_dev* d = fuzz_wmi::start_device();
  if (fuzz_wmi::in_place()) {
    _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
    _WMI_RegisterDispatchTable(&wlan_peer_dispatch_table);
  }
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevAp, 0, kApMac));
  wmi_host::VdevStart st;
  st.chan.mhz = st.chan.band_center1 = 5180;
  send(wmi_host::build_vdev_start(0, st));
  send(wmi_host::build_vdev_create(1, wmi_host::kVdevSta, 0, kStaMac));
  send(wmi_host::build_peer_create(1, kBssMac, wmi_host::kPeerBss));
  for (const auto& m : kPeers) send(wmi_host::build_peer_create(0, m, wmi_host::kPeerSta));
  fuzz_fatal_check("boot");
}

void install(const uint8_t* b, size_t n) {
  if (n < kFields) return;
  wmi_host::InstallKey k;
  k.vdev = b[0] & 1;
  const uint8_t* mac = k.vdev ? kBssMac : kPeers[b[1] % 3];
  if (b[1] >= 0xf0) mac = b[1] & 1 ? kApMac : kStaMac;   // the vdev's own address: no such peer
  std::memcpy(k.mac, mac, 6);
  k.key_index = le32(b + 2);
  k.key_flags = le32(b + 6);
  k.cipher = le32(b + 10);
  const uint32_t announced = le32(b + 14);
  k.tx_mic_len = le32(b + 18);
  k.rx_mic_len = le32(b + 22);
  k.key.assign(b + kFields, b + n);
  // Mostly the true length; sometimes the announced one, which may exceed the bytes sent.
  if (announced & 0x80000000u) k.key_len_override = announced & 0x7fffffffu ? announced & 0xff : announced;
  send(wmi_host::build_install_key(k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_keymgmt", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  while (size >= 2) {
    const uint32_t step = data[0] % kSteps;
    size_t n = data[1];
    data += 2, size -= 2;
    if (n > size) n = size;
    if (step == kInstall) {
      install(data, n);
    } else if (step == kRaw) {
      std::vector<uint8_t> buf(data, data + n);
      fuzz_wmi::dispatch(kInstallKeyId, buf.data(), buf.size());
    } else {
      const uint8_t* mac = kPeers[n ? data[0] % 3 : 0];
      send(wmi_host::build_peer_delete(0, mac));
      send(wmi_host::build_peer_create(0, mac, wmi_host::kPeerSta));
    }
    data += n, size -= n;
  }
  fuzz_fatal_check("install key");
  return 0;
}

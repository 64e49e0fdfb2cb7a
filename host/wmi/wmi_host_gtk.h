// The host's end of the GTK rekey offload, written from the protocol: the
// command 0x19001 (a 52-byte structure of tag 91: vdev id, flags with the
// operation in the top byte (0x01 enable, 0x02 disable, 0x04 status), KEK,
// KCK and the big-endian replay counter) and the status event 0x19001 (one
// 148-byte structure of tag 59: vdev id, flags, refresh count, replay
// counter, then the IGTK and GTK records).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

enum : uint32_t { WMI_GTK_OFFLOAD_CMDID = 0x19001, WMI_GTK_OFFLOAD_STATUS_EVENTID = 0x19001,
                  WMI_GTK_REKEY_FAIL_EVENTID = 0x19002,
                  kGtkEnable = 0x01, kGtkDisable = 0x02, kGtkStatus = 0x04 };

struct GtkOffloadCmd {
  uint32_t vdev_id = 0;
  uint32_t op = kGtkEnable;           // top byte of the flags
  std::array<uint8_t, 16> kek{}, kck{};
  uint64_t replay = 0;
};
std::vector<uint8_t> build_gtk_offload(const GtkOffloadCmd& c);

struct GtkStatus {
  uint32_t vdev_id = 0, flags = 0, refresh_count = 0;
  uint64_t replay = 0;
};
std::optional<GtkStatus> parse_gtk_status(const Event& e);

}  // namespace wmi_host

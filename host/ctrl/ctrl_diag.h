// Host side of the diagnostic memory access over the control service:
// diagnostic read (0x30) and write (0x31), written from the service's
// message layouts.
#pragma once
#include <cstdint>
#include <optional>

#include "ctrl/wlfw_client.h"

namespace host::ctrl {

constexpr uint16_t kDiagRead = 0x30;
constexpr uint16_t kDiagWrite = 0x31;
// Memory type that names an absolute address.
constexpr uint32_t kDiagMemAbsolute = 10;

Bytes build_diag_read(uint32_t offset, uint32_t mem_type, uint32_t length);
Bytes build_diag_write(uint32_t offset, uint32_t mem_type, const Bytes& data);
// The data of a successful read response (TLV 0x10); nullopt when the
// response failed or is malformed.
std::optional<Bytes> parse_diag_read(const Response& r);

}  // namespace host::ctrl

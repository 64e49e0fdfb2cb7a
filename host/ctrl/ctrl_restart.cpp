// Host side of the firmware's restart.
#include "ctrl/ctrl_restart.h"

namespace host::ctrl {

std::optional<RejuvenateInd> parse_rejuvenate_ind(const Indication& ind) {
  if (!ind.parsed || ind.id != kRejuvenateInd) return std::nullopt;
  RejuvenateInd r;
  for (const Tlv& t : ind.tlvs) {
    ValueReader v(t.value);
    switch (t.type) {
      case 0x10: r.cause = v.u8(); break;
      case 0x11: r.subsystem = v.u8(); break;
      case 0x12: r.line = v.u16(); break;
      case 0x13:
        if (t.value.size() > 128) return std::nullopt;
        r.function_name = v.rest_as_string();
        break;
      default: continue;  // TLVs this host does not know are skipped
    }
    if (!v.done()) return std::nullopt;
  }
  return r;
}

Bytes build_rejuvenate_ack() { return {}; }

}  // namespace host::ctrl

// What the end-to-end tests read of the off-channel schedulers: the
// requests their allocators hold, and a request's channel as its virtual
// channel gives it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/sim_core.h"

#include "resmgr/resmgr.h"
#include "resmgr/resmgr_ocm.h"
#include "resmgr/resmgr_ocs.h"
#include "resmgr/virtual_channel.h"

namespace e2e {

// The started requests (in any allocator of either MAC's scheduler) that
// are not being deleted; the schedulers' own switch requests left out.
inline uint32_t OcsLiveRequests() {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  if (!rm || !rm->ocm) return 0;
  uint32_t n = 0;
  for (void* p : rm->ocm->ocs) {
    auto* ocs = static_cast<resmgr_ocs_ctxt*>(p);
    if (!ocs) continue;
    for (resmgr_ocs_chan_allocator* a = ocs->alloc_head; a; a = a->next)
      for (const resmgr_ocs_prio_list& l : a->prio_list)
        for (ocs_ch_req* r = l.head; r; r = r->prio_next)
          n += r != ocs->switch_req && !(r->state_flags & OCS_REQ_SF_DELETE_PENDING);
  }
  return n;
}

// The virtual channel a request asks for (null when none stands for it).
inline const wlan_virtual_chan* OcsReqVc(const ocs_ch_req* r) {
  if (!r) return nullptr;
  const resmgr_home_chan c = {r->chan, r->chan2};
  return resmgr_vcm_find_virtual_chan(resmgr_get_ctxt(), &c);
}

// Request operations the schedulers traced since the last diag_clear:
// trace records of `code` (start 0x83838012, stop 0x83838013, update
// 0x83838014, delete 0x83838010; create 0x8383800f carries the channel)
// whose value is `id` (kOcsAny: any value).
enum : uint32_t { kOcsAny = ~0u, kOcsTraceCreate = 0x8383800f };
enum : uint32_t { kOcsTraceDelete = 0x83838010, kOcsTraceStart = 0x83838012, kOcsTraceStop = 0x83838013,
                  kOcsTraceUpdate = 0x83838014 };
inline uint32_t OcsTraced(uint32_t code, uint32_t id) {
  char head[40], tail[16];
  std::snprintf(head, sizeof head, "resmgr trace 0x%x ", code);
  std::snprintf(tail, sizeof tail, " %u", id);
  uint32_t n = 0;
  for (const auto& l : sim::diag_lines()) {
    const std::string& t = l.text;
    n += t.rfind(head, 0) == 0 && (id == kOcsAny || (t.size() > std::strlen(tail) &&
                                                      t.compare(t.size() - std::strlen(tail), std::string::npos, tail) == 0));
  }
  return n;
}

}  // namespace e2e

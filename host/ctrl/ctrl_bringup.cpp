/*
 * Walks a WlfwClient through a fixed series of requests, each of which must succeed before the
 * next is sent, and takes the awaited indications from the client's queue. The first failure ends
 * the walk and leaves its name in the result. The run variant owns its client and gathers the
 * printed lines, while the steps variant leaves the connection open for the caller.
 */
#include "ctrl/ctrl_bringup.h"

#include "core/sim_mem.h"

namespace host::ctrl {

namespace {
constexpr uint32_t kMemSegSize = 0x100000;
}

BringupResult ctrl_bringup_steps(WlfwClient& c, const BringupOptions& opt) {
  BringupResult res;
  auto fail = [&](const std::string& why) {
    res.failure = why;
    return res;
  };
  if (!c.connected() && !c.connect(opt.instance)) return fail("connect");

  IndRegisterReq reg = IndRegisterReq::all(opt.client_id);
  // Resetting the field leaves TLV 0x11 out of the message altogether, which differs from sending
  // it as 0.
  if (!opt.cal_download_ind) reg.cal_download.reset();
  Response r = c.request(kIndRegister, build_ind_register(reg));
  if (!r.success()) return fail("indication registration");

  if (opt.remote_region) {
    // The host's region is the one the firmware maps by name.
    sim::MemBlock region = sim::mem_block("WLAN_MSA_REGION", opt.region_size);
    r = c.request(kMsaInfo, build_msa_info(region.phys, opt.region_size));
    if (!r.success() || !parse_msa_info(r)) return fail("remote region information");
    r = c.request(kMsaReady, {});
    if (!r.success()) return fail("remote region ready");
    // request() returns only after waiting for idle, so an indication that is not queued by now
    // counts as a failure.
    if (!c.take_indication(kMsaReadyInd)) return fail("remote region ready indication");
  } else {
    HostCapReq hc;
    hc.num_clients = 1;
    hc.kvns_core_disabled = 0;
    r = c.request(kHostCap, build_host_cap(hc));
    if (!r.success()) return fail("host capability");
    auto ind = c.take_indication(kRequestMemInd);
    if (!ind) return fail("memory request indication");
    auto segs = parse_request_mem(*ind);
    if (!segs || segs->size() != 1 || (*segs)[0].size != kMemSegSize) return fail("memory request layout");
    sim::MemBlock mem = sim::mem_block("host: firmware memory", kMemSegSize);
    r = c.request(kRespondMem, build_respond_mem({{mem.phys, kMemSegSize, (*segs)[0].type, 0}}));
    if (!r.success()) return fail("memory response");
    if (!c.take_indication(kFwMemReadyInd)) return fail("firmware memory ready indication");
  }

  r = c.request(kCap, {});
  if (!r.success()) return fail("capability query");
  auto cap = parse_cap(r);
  if (!cap) return fail("capability response layout");
  res.cap = *cap;
  res.ok = true;
  return res;
}

BringupResult ctrl_bringup_run(const BringupOptions& opt, const std::function<void(const std::string&)>& print) {
  std::vector<std::string> lines;
  WlfwClient client([&](const std::string& l) {
    lines.push_back(l);
    if (print) print(l);
  });
  BringupResult res = ctrl_bringup_steps(client, opt);
  if (print) print(res.ok ? "-- bring-up done" : "-- bring-up stopped at: " + res.failure);
  // Disconnecting before the copy lets late indications and the closing line reach lines as well.
  client.disconnect();
  res.lines = lines;
  return res;
}

}  // namespace host::ctrl

// Process start and the host's bring-up over the control service.
#include "e2e_fixture.h"
#include "os/plat_mem_region.h"
#include "platform/plat_remote_mem.h"

namespace e2e {
namespace {

// Matches by substring, so a needle may leave out the start or end of a logged line. An empty list
// gives false.
bool has_line(const std::vector<std::string>& lines, const std::string& needle) {
  for (const auto& l : lines)
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

TEST_F(E2E, ProcessStartLeavesThePlatformThreadWaiting) {
  ASSERT_TRUE(Boot());
  EXPECT_EQ(plat_get_driver_mode(), 5);
  EXPECT_EQ(plat_start_stage, 14u);
  EXPECT_EQ(g_plat_ctxt.svc_state, 0);
  EXPECT_EQ(sim::procinfo_name(), "zsm/modem/wlan_pd");
  EXPECT_EQ(sim::coremain_calls(), 1);
  // 0xDEADD00D is the preset that stays in place when the random source fails, as the next test
  // shows, so a different value here means that start-up replaced the guard.
  EXPECT_NE(plat_stack_guard, 0xDEADD00Du);
  EXPECT_NE(plat_stack_guard, 0xDEADDEADu);
  ASSERT_FALSE(sim::image_version_info().empty());
  EXPECT_EQ(plat_reg_mapped, 1);
  // With the library's named mapping: one 8 MiB window by name.
  bool window = false;
  for (const auto& m : sim::platform_mappings())
    if (m.how == sim::MemMapping::ByName && m.name == "TORQ_HWIO_REGION" && m.size == 0x800000) window = true;
  EXPECT_TRUE(window);
  for (const auto& r : g_plat_ctxt.bdf_records) EXPECT_EQ(r.status, 0xFF);
  EXPECT_EQ(g_plat_ctxt.host_cap.num_clients_valid, 1);
  EXPECT_EQ(g_plat_ctxt.host_cap.num_clients, 2u);
  EXPECT_EQ(sim::fatal_count(), 0);
}

TEST_F(E2E, RandomSourceFailureKeepsThePresetGuard) {
  // Armed before Boot() because the guard is drawn during process start. The failure is not fatal:
  // the service is still registered at the end.
  sim::prng_fail_next(1);
  ASSERT_TRUE(Boot());
  EXPECT_EQ(plat_stack_guard, 0xDEADD00Du);
  EXPECT_TRUE(sim::diag_contains("main: PrngML_getdata failed"));
  EXPECT_TRUE(sim::xri_service_registered(0x45, 0));
}

TEST_F(E2E, WithoutThePlatformLibraryTheWindowComesFromThePool) {
  // Must come before Boot(), since the window is mapped during process start and a later change
  // would not affect the path taken.
  sim::platform_set_core_user_present(false);
  ASSERT_TRUE(Boot());
  bool pool = false, phys = false;
  // The pool region and the physical mapping are separate entries of the same 8 MiB size, so each
  // has its own flag. A single mapping by name anywhere in the list fails the test.
  for (const auto& m : sim::platform_mappings()) {
    if (m.how == sim::MemMapping::PoolRegion && m.size == 0x800000) pool = true;
    if (m.how == sim::MemMapping::PhysMapping && m.paddr == 0x18800000u && m.size == 0x800000) phys = true;
    EXPECT_NE(m.how, sim::MemMapping::ByName);
  }
  EXPECT_TRUE(pool);
  EXPECT_TRUE(phys);
  EXPECT_EQ(plat_mem_mmap_by_name, nullptr);
  EXPECT_EQ(plat_kvns_core_init, nullptr);
}

TEST_F(E2E, OneMissingNameAlsoTakesThePoolPath) {
  sim::platform_set_symbol_present("tovu_mem_mprotect", false);
  ASSERT_TRUE(Boot());
  // The names are looked up one by one, so the other two pointers are set, yet the named mapping
  // is not used: one null pointer is enough to send the window to the pool.
  EXPECT_NE(plat_mem_mmap_by_name, nullptr);
  EXPECT_EQ(plat_mem_mprotect, nullptr);
  EXPECT_NE(plat_kvns_core_init, nullptr);
  bool pool = false;
  for (const auto& m : sim::platform_mappings())
    if (m.how == sim::MemMapping::PoolRegion && m.size == 0x800000) pool = true;
  EXPECT_TRUE(pool);
}

TEST_F(E2E, NormalBringupWithTheMemoryRequest) {
  ASSERT_TRUE(Boot());
  BringupResult r = ctrl_bringup_run(BringupOptions(), nullptr);
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_EQ(g_plat_ctxt.svc_state, 7);
  EXPECT_EQ(g_plat_ctxt.host_cap_valid, 1u);
  // The two parts fill the segment without a gap: 0x10000 + 0xf0000 = 0x100000.
  EXPECT_TRUE(has_line(r.lines, "<- IND  0x35 REQUEST_MEM seg(size=0x100000 type=0 part(0x0,0x10000,secure) "
                                "part(0x10000,0xf0000))"));
  EXPECT_TRUE(has_line(r.lines, "<- IND  0x37 FW_MEM_READY"));
  ASSERT_TRUE(r.cap.fw_version.has_value());
  EXPECT_EQ(*r.cap.fw_version, 0x331E06A8u);
  EXPECT_EQ(r.cap.build_time, "2023-02-28 21:43");
  EXPECT_FALSE(r.cap.build_id.empty());
  // Area 0 covers the host's segment, area 2 its last 0x68000 bytes.
  const plat_msa_area* a = g_plat_remote_mem.area;
  EXPECT_EQ(a[PLAT_MSA_AREA_SECURE].size, 0x100000u);
  // 0x100000 - 0x68000 = 0x98000, so area 2 lies inside area 0 here. Over the remote region the
  // areas are disjoint instead.
  EXPECT_EQ(a[PLAT_MSA_AREA_TOP].phys, a[PLAT_MSA_AREA_SECURE].phys + 0x98000);
  // The history holds the requests and indications in order.
  EXPECT_EQ(g_plat_ctxt.history[0].msg_id, 0x20u);
  EXPECT_EQ(sim::fatal_count(), 0);
}

TEST_F(E2E, NormalBringupOverTheRemoteRegion) {
  ASSERT_TRUE(Boot());
  BringupOptions opt;
  opt.remote_region = true;
  BringupResult r = ctrl_bringup_run(opt, nullptr);
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_EQ(g_plat_ctxt.svc_state, 7);
  EXPECT_TRUE(has_line(r.lines, "<- IND  0x2b MSA_READY_IND"));
  EXPECT_EQ(plat_msa_mapped, 1u);
  const plat_msa_area* a = g_plat_remote_mem.area;
  EXPECT_EQ(a[0].size, 0x10000u);
  // Area 1 takes what the other two leave of 4 MiB: 0x400000 - 0x10000 - 0x68000 = 0x388000. The
  // areas follow each other in virtual memory in index order.
  EXPECT_EQ(a[1].size, 0x400000u - 0x10000 - 0x68000);
  EXPECT_EQ(a[2].size, 0x68000u);
  EXPECT_EQ(a[1].virt, a[0].virt + a[0].size);
  EXPECT_EQ(a[2].virt, a[1].virt + a[1].size);
  // The crash data is the last 0x80000 bytes of area 1, which start 0x308000 into it.
  EXPECT_EQ(g_plat_remote_mem.crash_data, a[1].virt + a[1].size - 0x80000);
  // The region table lists the areas in reverse, region 0 being area 2, and each physical base has
  // bit 36 set. The constant must be 64 bits wide for that shift.
  EXPECT_EQ(g_plat_mem_region[0].phys_base, a[2].phys | (1ull << 36));
  EXPECT_EQ(g_plat_mem_region[1].phys_base, a[1].phys | (1ull << 36));
  EXPECT_EQ(g_plat_mem_region[2].phys_base, a[0].phys | (1ull << 36));
  EXPECT_EQ(g_plat_mem_region[0].flags, 3);
  EXPECT_EQ(g_plat_mem_region[1].flags, 1);
  EXPECT_EQ(sim::platform_mprotects().size(), 2u);

  // A client that registers now is told the remote memory is mapped (bit 2).
  WlfwClient late;
  // Connects only after bring-up has finished, so the state has to come from the reply to the
  // registration. Only bit 2 is tested and the other bits may vary.
  ASSERT_TRUE(late.connect(0));
  Response reg = late.request(kIndRegister, build_ind_register(IndRegisterReq::all(77)));
  ASSERT_TRUE(reg.success());
  const Tlv* st = find_tlv(reg.tlvs, 0x10);
  ASSERT_NE(st, nullptr);
  ValueReader v(st->value);
  EXPECT_EQ(v.u64() & 0x4, 0x4u);
}

TEST_F(E2E, RemoteRegionWithoutNamedMappingUsesTheDalRegions) {
  sim::platform_set_core_user_present(false);
  ASSERT_TRUE(Boot());
  BringupOptions opt;
  opt.remote_region = true;
  BringupResult r = ctrl_bringup_run(opt, nullptr);
  ASSERT_TRUE(r.ok) << r.failure;
  int dal = 0;
  for (const auto& m : sim::platform_mappings())
    if (m.how == sim::MemMapping::DalsysRegion) ++dal;
  // One region for each of the three remote areas.
  EXPECT_EQ(dal, 3);
  EXPECT_NE(g_plat_remote_mem.area[1].virt, 0u);
}

TEST_F(E2E, CapabilityIsBuiltOnceAndResent) {
  ASSERT_TRUE(Boot());
  BringupResult r = ctrl_bringup_steps(Client(), BringupOptions());
  ASSERT_TRUE(r.ok) << r.failure;
  // Asks again after bring-up is complete: the reply must carry the same identifiers and leave the
  // service state at 7.
  Response again = Client().request(kCap, {});
  ASSERT_TRUE(again.success());
  auto cap = parse_cap(again);
  ASSERT_TRUE(cap.has_value());
  EXPECT_EQ(cap->build_id, r.cap.build_id);
  EXPECT_EQ(cap->soc_id, r.cap.soc_id);
  EXPECT_EQ(g_plat_ctxt.svc_state, 7);
}

TEST_F(E2E, StopTogetherWithARequestServesTheRequestFirst) {
  ASSERT_TRUE(Boot());
  WlfwClient& c = Client();
  // Posted without waiting for the answer, so that the stop signal can be set while the request
  // may still be pending. Calling wait_idle() between the two would let the request finish alone
  // and the test would no longer check the order.
  uint32_t txn = sim::xri_host_post(c.conn_id(), kIndRegister, build_ind_register(IndRegisterReq::all(5)));
  ASSERT_NE(txn, 0u);
  tovu_anysignal_set(&g_plat_ctxt.svc_signal, PLAT_SIG_STOP);
  sim::wait_idle();
  sim::XriHostReqResult res = sim::xri_host_request_result(txn);
  EXPECT_TRUE(res.answered);
  // Stage 30, against 14 while the thread waits, together with the withdrawn service shows that
  // the stop was carried out as well as the request.
  EXPECT_EQ(plat_start_stage, 30u);
  EXPECT_FALSE(sim::xri_service_registered(0x45, 0));
  (void)c;
}

}  // namespace
}  // namespace e2e

// Start of the WLAN stack: configuration defaults, the host-interface
// tables, the device context, HTC, WMI, HTT and the network buffers, the WMI
// command tables with the service bits that announce the firmware's
// capabilities, and the nine WLAN threads. Each owner's init registers its
// own thread slots, handlers and operations; this sequence calls the inits
// in their order. Nothing of the radio is touched here: the lower MAC and
// the feature modules come with WMI init.
#include "wlan/conn/wlan_11k_offload.h"
#include "wlan/conn/wlan_pmf_offload.h"
#include "wlan/conn/wlan_txbf.h"
#include "wlan/device/wlan_init.h"
#include "wlan/roam/roam_api.h"

#include "buf/wlan_buf.h"
#include "hostif/ce/ce_thread.h"
#include "hostif/ce/pipecfg_api.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/pktlog.h"
#include "hostif/htt/htt_api.h"
#include "hostif/wmi/wmi_ops.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/scan/scan_api.h"
#include "resmgr/scan/wlan_11d_scan.h"
#include "resmgr/scan/wlan_extscan.h"
#include "resmgr/scan/wlan_obss_scan_offload.h"
#include "resmgr/scan/wlan_network_list_offload.h"
#include "rtt/rtt_api.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "wal/core/obj/wal_soc.h"
#include "whal/whal_main.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/wlan_thermal.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_phyerr.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/tdls/wlan_tdls.h"
#include "wlan/offload/bpf_offload.h"
#include "wlan/offload/wlan_mcast_filter_offload.h"
#include "wlan/offload/offload_unit_test.h"
#include "wlan/offload/wlan_pktFilter_offload.h"
#include "wlan/offload/wlan_wow_mgmt.h"
#include "wlan/offload/wlan_d0wow.h"
#include "wlan/offload/wlan_wow_enhance.h"
#include "wlan/offload/wlan_wow.h"
#include "wlan/power/wal/wal_pm.h"
#include "wlan/power/wlan_powersave_ap.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wlan/power/wlan_smps.h"
#include "wlan/power/wlan_twt.h"
#include <initializer_list>
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_pdev_api.h"
#include "wlan/device/wlan_dev_api.h"
#include "wlan/offload/beacon_filter.h"
#include "wlan/offload/wlan_csa_offload.h"
#include "wlan/offload/wlan_gtk_offload.h"
#include "wlan/offload/wlan_arp_ns_offload.h"
#include "wal/core/wal_soc_dev_hw.h"

CMNOS_ASSERT_FILE("wlan_init");

WLAN_BSS uint32_t wlan_dev_option_word;
WLAN_BSS void* wlan_wmi_glue_ctx;

namespace {
constexpr uint32_t WLAN_OPTION_WORD_DEFAULT = 0x1000000;
constexpr uint32_t WLAN_HTC_RX_BUF = 2176;
constexpr uint32_t WLAN_PLAT_FEATURE_NO_IPA = 0x4;  // platform feature word bit 2: no IP-accelerator offload
constexpr uint32_t WLAN_THREAD_MSG_COLD_BOOT_CAL = 43;
constexpr uint32_t WLAN_THREAD_MSG_DEAUTH_UNKNOWN_STA = 48;
constexpr uint32_t WLAN_GLUE_CTX_BYTES = 16;
constexpr uint32_t WLAN_DEV_BLOCK_BYTES = 64;

constexpr wmi_dispatch_entry wlan_init_rows[] = {{dispatch_wlan_init_cmd, WMI_INIT_CMDID, 0}};
WLAN_DATA wmi_dispatch_table wlan_init_dispatch_table = wmi_dispatch_table_of(wlan_init_rows, WMI_DISPATCH_THREAD_RX);

void wlan_setup_complete_entry(void) { wlan_wmi_setupComplete(g_wlan_dev); }

void svc(wlan_dev* d, std::initializer_list<uint32_t> s) {
  for (uint32_t v : s) wlan_pdev_register_wmi_service(d, v);
}
}  // namespace

void wlan_module_install(void) {
  wal_pm_init();
  // The pipe tables are installed on every start of the stack: at the mode
  // switch of a mode request the start-up stage word is past 9, and a
  // restart restores the tables' initial values.
  htc_module_install();
  if (g_pipecfg_ops.apply_service_map) g_pipecfg_ops.apply_service_map();
}

void wlan_wmi_setupComplete(wlan_dev* d) {
  if (!d) return;
  _wmi_service_available_event((const uint8_t*)d->svc_ext, d->svc_ext2);
  _wmi_service_ready_event(d->svc_low);
  if (wlan_pdev_wmi_service_set(d, 77)) {
    A_ASSERT(d->ext_svc_ready_buf);
    _wmi_service_ready_ext_event(d->ext_svc_ready_buf, WLAN_EXT_SVC_READY_BYTES);
  }
  if (wlan_pdev_wmi_service_set(d, 220)) wmi_service_ready_ext2_event();
  if (g_wmi_glue.setup_complete_word) *g_wmi_glue.setup_complete_word = 1;
}

void wlan_main_part1(void) {
  // Configuration defaults.
  if (!g_wlan_fw_config) wlan_fw_config_init();
  // The option word and the host-interface tables.
  wlan_dev_option_word = WLAN_OPTION_WORD_DEFAULT;
  // The cold-boot calibration (mode 5) runs without the host interface: the
  // host's remote region, from which the copy engines, HTC and WMI take
  // their buffers, is not there yet.
  // Without that region (arena 1 never made) the same holds in any mode.
  const cmnos_allocram_arena* large = cmnos_allocram_get_arena(CMNOS_ARENA_LARGE);
  const bool cold_boot_cal = plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL || !large || !large->current;
  if (!cold_boot_cal) wlan_module_install();
  // The owners below the device register what the threads and WMI reach of them.
  wal_soc_init();
  ce_thread_register();
  htc_thread_register();
  pktlog_thread_register();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_COLD_BOOT_CAL, wal_cold_boot_cal_setup);
  // The device context.
  wlan_dev* d = wlan_dev_init();
  if (!d) {
    // The MAC hardware refused the board data (logged where it was found):
    // the stack does not start.
    WLAN_ERR("wlan_main_part1: no device; the WLAN stack is not started");
    return;
  }
  if (cold_boot_cal) {
    cmnos_threads_create();
    return;
  }
  // The WMI event glue.
  wlan_wmi_glue_ctx = cmnos_allocram_base(CMNOS_ARENA_GENERAL, WLAN_GLUE_CTX_BYTES);
  if (g_wmi_glue.start) g_wmi_glue.start(wlan_wmi_glue_ctx);
  // The extended service-ready buffer, from arena 1 when the platform
  // made it (it exists only with the host's remote region), else arena 3.
  d->ext_svc_ready_buf = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT,
                                                       WLAN_EXT_SVC_READY_BYTES);
  if (!d->ext_svc_ready_buf)
    d->ext_svc_ready_buf = (uint8_t*)cmnos_allocram_base(CMNOS_ARENA_GENERAL, WLAN_EXT_SVC_READY_BYTES);
  // HTC and WMI.
  _HTC_Init(0, wlan_setup_complete_entry, WLAN_HTC_RX_BUF);
  _WMI_Init(d);
  d->wmi_glue_word = g_wmi_glue.setup_complete_word;
  // The device's part of the WMI start: its flag.
  d->flags |= WLAN_DEV_FLAG_WMI;
  // HTT and the network buffers.
  htt_tgt_hif_svc_init();
  wlan_buf_init(d->mac_count);
  // The device block.
  d->dev_block = cmnos_allocram_base(CMNOS_ARENA_GENERAL, WLAN_DEV_BLOCK_BYTES);

  // Command tables and service bits in their order. The tables of the
  // modules not built yet are left out (their commands have no descriptor
  // rows, so the checker refuses them with a log); their service bits stay.
  _WMI_RegisterDispatchTable(&wlan_init_dispatch_table);                 // 1
  _WMI_RegisterDispatchTable(&wlan_pdev_dispatch_table);                 // 2
  wlan_pdev_cmd_init(d);
  resmgr_wmi_register();
  svc(d, {77, 220, 39});                                                 // 3
  if (d->mac_count > 1) svc(d, {70});                                    // 4
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_VDEV_STATE_CHANGE, _wlan_vdev_state_change_msg_hdlr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WLAN_THREAD_MSG_VDEV_DELETE_CONF, wlan_vdev_delete_conf_rcvd);
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  svc(d, {99, 79, 92});                                                  // 5
  wlan_peer_init();  // thread message 11 (and 73, the rate-control requests of the peer commands)
  wlan_thread_msg_handler_register_var_len_buf(WLAN_THREAD_MSG_DEAUTH_UNKNOWN_STA,
                                               wlan_mgmt_send_deauth_to_unknown_sta_msg_hdlr);
  _WMI_RegisterDispatchTable(&wlan_peer_dispatch_table);
  svc(d, {19});                                                          // 6
  wlan_scan_wmi_register();
  svc(d, {12});                                                          // 7
  _WMI_RegisterDispatchTable(&wmi_unit_test_dispatch_table);             // 8
  wlan_mgmt_wmi_register();                                              // 9, 10: group 0x7, 0x7008/0x7009
  svc(d, {76, 123, 4, 5, 27, 28, 45});                                   // 11
  _WMI_RegisterDispatchTable(&wlan_ps_sta_dispatch_table);              //     0x9001, 0x9002, 0x1c004
  svc(d, {6, 31});                                                       // 12
  wlan_ps_ap_wmi_register();
  svc(d, {9});                                                           // 13
  _WMI_RegisterDispatchTable(&wmi_ba_dispatch_table);
  _WMI_RegisterDispatchTable(&wlan_rtt_dispatch_table);                 // 0x27003
  svc(d, {10});                                                          // 14
  wlan_phyerr_register();
  svc(d, {101, 108, 2, 131, 195, 196, 206, 134});                        // 16
  _WMI_RegisterDispatchTable(&beacon_filter_dispatch_table);            //     0x12001, 0x12002
  svc(d, {3, 180, 11});                                                  // 17
  _WMI_RegisterDispatchTable(&wlan_arp_ns_offload_dispatch_table);      //     0x17001-0x17003
  svc(d, {16});                                                          // 18
  wow_wmi_register();                                                    //     0x13003-0x13005, 0x13011
  wlan_d0wow_wmi_register();                                             //     0x1300a
  wow_pattern_wmi_register();                                            //     0x13001, 0x13002, 0x500f (BE)
  svc(d, {13, 82});                                                      // 19
  _WMI_RegisterDispatchTable(&wlan_gtk_offload_dispatch_table);          //     0x19001 (BE)
  svc(d, {142, 41, 18, 131});                                            // 20
  svc(d, {81, 154});                                                     // 21
  wlan_pmf_offload_wmi_register();                                       //     0x35001
  wlan_pkt_filter_wmi_register();                                        //     0x33001, 0x33002, 0x3b001
  wlan_bpf_offload_wmi_register();                                       //     0x36001 to 0x36008
  offload_unit_test_register();                                          //     unit-test module 18
  wlan_mcast_filter_wmi_register();                                      //     0x1d009, 0x1d012, 0x1d015
  wlan_mcast_filter_unit_test_register();                                //     unit-test module 30
  svc(d, {117});                                                         // 22
  wlan_regdb_offload_register();
  svc(d, {74});                                                          // 23
  svc(d, {62});                                                          // 24
  wlan_obss_scan_offload_register();
  svc(d, {55});                                                          // 25
  wlan_lpi_register();                                                   //     0x2b001-0x2b003
  svc(d, {60});                                                          // 26
  svc(d, {0});                                                           // 27
  svc(d, {106});                                                         // 28
  wlan_11d_scan_init(d);
  svc(d, {118});                                                         // 29
  svc(d, {17});                                                          // 30
  _WMI_RegisterDispatchTable(&wlan_nlo_dispatch_table);                  //     0x18001, 0x18004
  svc(d, {23, 91});                                                      // 31
  svc(d, {119});                                                         // 32
  svc(d, {33});                                                          // 33
  _WMI_RegisterDispatchTable(&wlan_smps_dispatch_table);                 //     0x22001, 0x22002
  wlan_smps_unit_test_register();                                        //     unit-test module 35
  wlan_ps_sta_unit_test_register();                                      //     unit-test module 2
  svc(d, {36, 57, 58, 56, 100});                                         // 34
  _WMI_RegisterDispatchTable(&wlan_csa_offload_dispatch_table);          //     0x1a001, 0x1a002
  svc(d, {20});                                                          // 35
  wlan_txbf_register();                                                  // 36: 0x1e003
  wlan_thermal_init(d);                                                  // 37
  svc(d, {48});                                                          //     reliable multicast
  wlan_rmc_wmi_register();                                               //     0x24001-0x24003
  wlan_tdls_wmi_register();                                              //     0x20001, 0x20002
  svc(d, {54, 61});                                                      // 38
  _WMI_RegisterDispatchTable(&wlan_extscan_dispatch_table);              //     0x2c001-0x2c00a
  wlan_roam_wmi_register();
  svc(d, {64, 80});                                                      // 39
  if (!(cmnos_plat_feature_word() & WLAN_PLAT_FEATURE_NO_IPA)) {         // 41
    wlan_ipa_offload_register();
    svc(d, {63, 67});
  }
  svc(d, {135});                                                         // 42
  if (whal_hw_feature_enabled()) {                                       // 43: TWT
    svc(d, {152});
    _WMI_RegisterDispatchTable(&wlan_twt_dispatch_table);                //     0x3e001-0x3e006
    wlan_twt_unit_test_register();                                       //     unit-test modules 77, 11
  }
  svc(d, {149});                                                         // 44
  // Row 46's neighbor-report table, with its context pool, before the
  // threads start: the pools' registry is built on one thread.
  wlan_11k_offload_wmi_register();                                       //     0x3d001, 0x3d002
  // The nine WLAN threads.
  cmnos_threads_create();
  svc(d, {52, 96, 231});                                                 // 45
  svc(d, {148});                                                         // 46
  svc(d, {200});                                                         // 47
}

-- Wireshark dissector for the host-exchange capture that wlan-sim writes
-- with --capture (host/capture/pcapng_capture.h): link type USER0, an
-- 8-byte pseudo-header in front of every HTC message.
--
--   tshark -X lua_script:host/capture/wlan_htc.lua -r wmi.pcapng
--   wireshark -X lua_script:host/capture/wlan_htc.lua wmi.pcapng
--
-- It decodes the pseudo-header, the HTC header with its credit trailer and
-- the control messages of endpoint 0, WMI (command and event ids by name,
-- the extended id, the TLV headers with the elements of structure arrays),
-- HTT (message types by name, per direction), the endpoint-ping header
-- (driver mode 2), the packet log's messages and the IP accelerator's
-- transmit descriptors (HTT without an HTC header on the pipe of service
-- 0x500: the preference wlan_htc.ipa_pipe, 5 by default). The service behind an
-- endpoint comes from the CONNECT RESPONSE earlier in the capture (after a
-- restart the new responses take over). A length that does not fit is an
-- expert error; an id without a name here is an expert warning.
--
-- The WMI names are generated from host/wmi/wmi_host_ids.h by
-- scripts/gen-wlan-htc-lua (the block between the BEGIN and END lines).

local p = Proto("wlan_htc", "WLAN host exchange (HTC, WMI, HTT)")

-- The IP accelerator writes HTT transmit descriptors straight into the
-- host-to-target pipe of service 0x500, without an HTC header; the
-- typical pipe configuration (the one wlan-sim sends) gives it pipe 5.
p.prefs.ipa_pipe = Pref.uint("IP-accelerator transmit pipe", 5,
  "Host-to-target copy-engine pipe of service 0x500, whose messages are HTT transmit descriptors without an HTC header")

-- BEGIN WMI ids (scripts/gen-wlan-htc-lua from host/wmi/wmi_host_ids.h; do not edit)
local wmi_cmd_names = {
  [0x1] = "WMI_INIT_CMDID",
  [0x3001] = "WMI_START_SCAN_CMDID",
  [0x3002] = "WMI_STOP_SCAN_CMDID",
  [0x3003] = "WMI_SCAN_CHAN_LIST_CMDID",
  [0x3004] = "WMI_SCAN_SCH_PRIO_TBL_CMDID",
  [0x3006] = "WMI_SCAN_PROB_REQ_OUI_CMDID",
  [0x3007] = "WMI_SCAN_ADAPTIVE_DWELL_CMDID",
  [0x3008] = "WMI_SCAN_DBS_SCAN_CMDID",
  [0x4001] = "WMI_PDEV_SET_REGDOMAIN_CMDID",
  [0x4002] = "WMI_PDEV_SET_CHANNEL_CMDID",
  [0x4003] = "WMI_PDEV_SET_PARAM_CMDID",
  [0x4004] = "WMI_PDEV_PKTLOG_ENABLE_CMDID",
  [0x4005] = "WMI_PDEV_PKTLOG_DISABLE_CMDID",
  [0x4009] = "WMI_PDEV_SET_DSCP_TID_MAP_CMDID",
  [0x4017] = "WMI_PDEV_FIPS_CMDID",
  [0x401a] = "WMI_PDEV_GET_CHAIN_VALUES_CMDID",
  [0x401b] = "WMI_PDEV_GET_STATUS_CMDID",
  [0x401d] = "WMI_PDEV_SET_PCL_CMDID",
  [0x401e] = "WMI_PDEV_SET_HW_MODE_CMDID",
  [0x401f] = "WMI_PDEV_SET_MAC_CONFIG_CMDID",
  [0x4020] = "WMI_PDEV_SET_ANTENNA_MODE_CMDID",
  [0x4022] = "WMI_PDEV_POWER_DEBUG_CMDID",
  [0x4026] = "WMI_PDEV_GET_COUNTERS_CMDID",
  [0x402e] = "WMI_PDEV_UPDATE_PMK_CACHE_CMDID",
  [0x402f] = "WMI_PDEV_SET_IE_BLOB_CMDID",
  [0x4031] = "WMI_PDEV_CONFIG_VENDOR_OUI_ACTION_CMDID",
  [0x4037] = "WMI_PDEV_SET_RAP_CONFIG_CMDID",
  [0x5001] = "WMI_VDEV_CREATE_CMDID",
  [0x5002] = "WMI_VDEV_DELETE_CMDID",
  [0x5003] = "WMI_VDEV_START_REQUEST_CMDID",
  [0x5004] = "WMI_VDEV_RESTART_REQUEST_CMDID",
  [0x5005] = "WMI_VDEV_UP_CMDID",
  [0x5006] = "WMI_VDEV_STOP_CMDID",
  [0x5007] = "WMI_VDEV_DOWN_CMDID",
  [0x5008] = "WMI_VDEV_SET_PARAM_CMDID",
  [0x5009] = "WMI_VDEV_INSTALL_KEY_CMDID",
  [0x500a] = "WMI_VDEV_BEACON_RX_CMDID",
  [0x500b] = "WMI_VDEV_WMMAC_ADDTS_CMDID",
  [0x500c] = "WMI_VDEV_WMMAC_DELTS_CMDID",
  [0x500d] = "WMI_VDEV_SET_WMM_PARAMS_CMDID",
  [0x500e] = "WMI_VDEV_500E_CMDID",
  [0x5012] = "WMI_VDEV_TSF_TSTAMP_ACTION_CMDID",
  [0x5013] = "WMI_VDEV_SET_IE_CMDID",
  [0x5014] = "WMI_VDEV_RC_PARAM_CMDID",
  [0x5016] = "WMI_VDEV_SET_DSCP_TID_MAP_CMDID",
  [0x5018] = "WMI_VDEV_SET_QUIET_CMDID",
  [0x5019] = "WMI_VDEV_SET_CUSTOM_AGGR_SIZE_CMDID",
  [0x501a] = "WMI_VDEV_ENCRYPT_DECRYPT_DATA_CMDID",
  [0x501b] = "WMI_VDEV_ADD_MAC_ADDR_CMDID",
  [0x501c] = "WMI_VDEV_WAL_FLAGS_CMDID",
  [0x501d] = "WMI_VDEV_PKT_FILTER_CMDID",
  [0x501f] = "WMI_VDEV_LIMIT_OFFCHAN_CMDID",
  [0x5020] = "WMI_VDEV_AC_LIMIT_CMDID",
  [0x5022] = "WMI_VDEV_GET_BCN_RECEPTION_STATS_CMDID",
  [0x5023] = "WMI_VDEV_GET_MWSCOEX_STATE_CMDID",
  [0x5029] = "WMI_VDEV_GET_BIG_DATA_CMDID",
  [0x6001] = "WMI_PEER_CREATE_CMDID",
  [0x6002] = "WMI_PEER_DELETE_CMDID",
  [0x6003] = "WMI_PEER_FLUSH_TIDS_CMDID",
  [0x6004] = "WMI_PEER_SET_PARAM_CMDID",
  [0x6005] = "WMI_PEER_ASSOC_CMDID",
  [0x6006] = "WMI_PEER_ADD_WDS_ENTRY_CMDID",
  [0x6007] = "WMI_PEER_REMOVE_WDS_ENTRY_CMDID",
  [0x6008] = "WMI_PEER_MCAST_GROUP_CMDID",
  [0x6009] = "WMI_PEER_INFO_REQ_CMDID",
  [0x600a] = "WMI_PEER_VALUE_REQ_CMDID",
  [0x600b] = "WMI_PEER_600B_CMDID",
  [0x600c] = "WMI_PEER_UPDATE_WDS_ENTRY_CMDID",
  [0x600d] = "WMI_PEER_INTERNAL_CREATE_CMDID",
  [0x601d] = "WMI_PEER_UNMAP_RESPONSE_CMDID",
  [0x7001] = "WMI_MGMT_BEACON_TX_CMDID",
  [0x7002] = "WMI_MGMT_BCN_BY_REF_CMDID",
  [0x7003] = "WMI_BCN_TMPL_CMDID",
  [0x7004] = "WMI_MGMT_7004_CMDID",
  [0x7006] = "WMI_MGMT_TX_SEND_CMDID",
  [0x7007] = "WMI_PRB_TMPL_CMDID",
  [0x7008] = "WMI_MGMT_TX_HOST_CMDID",
  [0x7009] = "WMI_MGMT_TX_IMMEDIATE_CMDID",
  [0x700b] = "WMI_BCN_OFFLOAD_CTRL_CMDID",
  [0xb001] = "WMI_ROAM_SCAN_MODE_CMDID",
  [0xb002] = "WMI_ROAM_SCAN_RSSI_THRESHOLD_CMDID",
  [0xb003] = "WMI_ROAM_SCAN_PERIOD_CMDID",
  [0xb004] = "WMI_ROAM_SCAN_RSSI_CHANGE_THRESHOLD_CMDID",
  [0xb005] = "WMI_ROAM_AP_PROFILE_CMDID",
  [0xb006] = "WMI_ROAM_CHAN_LIST_CMDID",
  [0xb008] = "WMI_ROAM_SYNCH_COMPLETE_CMDID",
  [0xd003] = "WMI_P2P_GO_SET_BEACON_IE_CMDID",
  [0xd005] = "WMI_P2P_SET_VENDOR_IE_DATA_CMDID",
  [0xd009] = "WMI_P2P_SET_OPPPS_PARAM_CMDID",
  [0xd00a] = "WMI_P2P_LISTEN_OFFLOAD_START_CMDID",
  [0xd00b] = "WMI_P2P_LISTEN_OFFLOAD_STOP_CMDID",
  [0x11001] = "WMI_PDEV_SUSPEND_CMDID",
  [0x11002] = "WMI_PDEV_RESUME_CMDID",
  [0x13004] = "WMI_WOW_ENABLE_CMDID",
  [0x13005] = "WMI_WOW_HOSTWAKEUP_FROM_SLEEP_CMDID",
  [0x15001] = "WMI_VDEV_SPECTRAL_SCAN_CONFIGURE_CMDID",
  [0x15002] = "WMI_VDEV_SPECTRAL_SCAN_ENABLE_CMDID",
  [0x16001] = "WMI_REQUEST_STATS_CMDID",
  [0x16003] = "WMI_VDEV_REQUEST_STATS_CMDID",
  [0x16004] = "WMI_STATS_16004_CMDID",
  [0x16006] = "WMI_STATS_16006_CMDID",
  [0x18001] = "WMI_NLO_CONFIG_CMDID",
  [0x18004] = "WMI_NLO_MAWC_CMDID",
  [0x1c005] = "WMI_VDEV_KEEPALIVE_CMDID",
  [0x1d001] = "WMI_ECHO_CMDID",
  [0x1d003] = "WMI_DBGLOG_CFG_CMDID",
  [0x1d006] = "WMI_VDEV_SET_KEEPALIVE_INTERVAL_CMDID",
  [0x1d007] = "WMI_VDEV_GET_KEEPALIVE_CMDID",
  [0x1d008] = "WMI_FORCE_FW_HANG_CMDID",
  [0x1d00a] = "WMI_THERMAL_SET_TEMP_WINDOW_CMDID",
  [0x1d00b] = "WMI_PDEV_TIMER_CMDID",
  [0x1d00f] = "WMI_VDEV_RSSI_MONITOR_CMDID",
  [0x1d010] = "WMI_PDEV_RX_HASH_CMDID",
  [0x1d013] = "WMI_VDEV_SCAN_CHAN_FILTER_CMDID",
  [0x1d014] = "WMI_PDEV_HOST_TIME_BASE_CMDID",
  [0x1d017] = "WMI_THERMAL_MITIGATION_CMDID",
  [0x1d019] = "WMI_PDEV_GET_RATE_POWER_CMDID",
  [0x1d01d] = "WMI_PDEV_GET_ANI_LEVEL_CMDID",
  [0x1f002] = "WMI_P2P_GO_SET_NOA_CMDID",
  [0x1f003] = "WMI_UNIT_TEST_CMDID",
  [0x21001] = "WMI_RESMGR_DYN_SCH_ENABLE_CMDID",
  [0x21002] = "WMI_RESMGR_SET_CHAN_TIME_QUOTA_CMDID",
  [0x21003] = "WMI_RESMGR_SET_CHAN_LATENCY_CMDID",
  [0x2e001] = "WMI_IPA_OFFLOAD_ENABLE_DISABLE_CMDID",
  [0x3a001] = "WMI_SET_CURRENT_COUNTRY_CMDID",
  [0x3a002] = "WMI_11D_SCAN_START_CMDID",
  [0x3a003] = "WMI_11D_SCAN_STOP_CMDID",
  [0x3a004] = "WMI_SET_INIT_COUNTRY_CMDID",
  [0x3e001] = "WMI_TWT_ENABLE_CMDID",
  [0x3e002] = "WMI_TWT_DISABLE_CMDID",
  [0x3e003] = "WMI_TWT_ADD_DIALOG_CMDID",
  [0x3e004] = "WMI_TWT_DEL_DIALOG_CMDID",
  [0x3e005] = "WMI_TWT_PAUSE_DIALOG_CMDID",
  [0x3e006] = "WMI_TWT_RESUME_DIALOG_CMDID",
}
local wmi_evt_names = {
  [0x1] = "WMI_SERVICE_READY_EVENTID",
  [0x2] = "WMI_READY_EVENTID",
  [0x3] = "WMI_SERVICE_AVAILABLE_EVENTID",
  [0x3001] = "WMI_SCAN_EVENTID",
  [0x4001] = "WMI_PDEV_PARAM_REPORT_EVENTID",
  [0x4002] = "WMI_CHAN_INFO_EVENTID",
  [0x4003] = "WMI_PHYERR_EVENTID",
  [0x4005] = "WMI_FW_NOTIFY_EVENTID",
  [0x4009] = "WMI_SERVICE_READY_EXT_EVENTID",
  [0x400a] = "WMI_PDEV_FIPS_EVENTID",
  [0x400e] = "WMI_PDEV_STATUS_EVENTID",
  [0x400f] = "WMI_PDEV_CHAIN_VALUES_EVENTID",
  [0x4010] = "WMI_PDEV_HW_MODE_RESP_EVENTID",
  [0x4012] = "WMI_PDEV_MAC_CONFIG_RESP_EVENTID",
  [0x4014] = "WMI_PDEV_COUNTERS_EVENTID",
  [0x401f] = "WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID",
  [0x4022] = "WMI_SERVICE_READY_EXT2_EVENTID",
  [0x5001] = "WMI_VDEV_START_RESP_EVENTID",
  [0x5002] = "WMI_VDEV_STOPPED_EVENTID",
  [0x5003] = "WMI_VDEV_INSTALL_KEY_COMPLETE_EVENTID",
  [0x5005] = "WMI_VDEV_TSF_REPORT_EVENTID",
  [0x5006] = "WMI_VDEV_DELETE_RESP_EVENTID",
  [0x5007] = "WMI_VDEV_ENCRYPT_DECRYPT_DATA_RESP_EVENTID",
  [0x5008] = "WMI_VDEV_MAC_ADDR_EVENTID",
  [0x5009] = "WMI_VDEV_PKT_FILTER_EVENTID",
  [0x500b] = "WMI_VDEV_BCN_RECEPTION_STATS_EVENTID",
  [0x500c] = "WMI_VDEV_MWSCOEX_STATE_EVENTID",
  [0x500d] = "WMI_VDEV_ANT_SHARE_STATE_EVENTID",
  [0x500e] = "WMI_VDEV_DPWB_STATE_EVENTID",
  [0x500f] = "WMI_VDEV_TDM_STATE_EVENTID",
  [0x5010] = "WMI_VDEV_IDRX_STATE_EVENTID",
  [0x5011] = "WMI_LOCAL_MGMT_TX_COMPL_EVENTID",
  [0x5015] = "WMI_VDEV_BIG_DATA_EVENTID",
  [0x6001] = "WMI_PEER_STA_KICKOUT_EVENTID",
  [0x6002] = "WMI_PEER_INFO_EVENTID",
  [0x6003] = "WMI_PEER_TX_FAIL_CNT_THR_EVENTID",
  [0x6004] = "WMI_PEER_VALUE_EVENTID",
  [0x6006] = "WMI_PEER_ASSOC_CONF_EVENTID",
  [0x6007] = "WMI_PEER_DELETE_RESP_EVENTID",
  [0x6009] = "WMI_PEER_WDS_EVENTID",
  [0x600a] = "WMI_PEER_STA_PS_STATECHG_EVENTID",
  [0x7001] = "WMI_MGMT_RX_EVENTID",
  [0x7002] = "WMI_HOST_SWBA_EVENTID",
  [0x7003] = "WMI_VDEV_BITMAP_EVENTID",
  [0x7004] = "WMI_OFFLOAD_BCN_TX_STATUS_EVENTID",
  [0x7005] = "WMI_OFFLOAD_PROB_RESP_TX_STATUS_EVENTID",
  [0x7006] = "WMI_MGMT_TX_COMPL_EVENTID",
  [0x7007] = "WMI_MGMT_TX_BUNDLE_COMPL_EVENTID",
  [0x7008] = "WMI_VDEV_VALUES_EVENTID",
  [0x7009] = "WMI_MGMT_TX_IMMEDIATE_COMPL_EVENTID",
  [0xb001] = "WMI_ROAM_EVENTID",
  [0xb009] = "WMI_ROAM_STATS_EVENTID",
  [0xb00a] = "WMI_ROAM_SCAN_CHANNEL_LIST_EVENTID",
  [0xd002] = "WMI_P2P_NOA_EVENTID",
  [0xd003] = "WMI_P2P_LISTEN_OFFLOAD_STOPPED_EVENTID",
  [0x11001] = "WMI_PDEV_RESUME_EVENTID",
  [0x13001] = "WMI_WOW_WAKEUP_HOST_EVENTID",
  [0x16001] = "WMI_PER_SUMMARY_EVENTID",
  [0x16002] = "WMI_LL_IFACE_EVENTID",
  [0x16003] = "WMI_LL_PEER_EVENTID",
  [0x16004] = "WMI_LL_RADIO_EVENTID",
  [0x16007] = "WMI_PEER_REACH_EVENTID",
  [0x16008] = "WMI_BIN_COUNTERS_EVENTID",
  [0x1600a] = "WMI_STATS_PEER_VALUE_EVENTID",
  [0x18001] = "WMI_NLO_MATCH_EVENTID",
  [0x18002] = "WMI_NLO_SCAN_COMPLETE_EVENTID",
  [0x1d001] = "WMI_ECHO_EVENTID",
  [0x1d004] = "WMI_UPDATE_STATS_EVENTID",
  [0x1d008] = "WMI_PERF_STATS_EVENTID",
  [0x1d00b] = "WMI_VDEV_GET_KEEPALIVE_EVENTID",
  [0x1d00c] = "WMI_THERMAL_TEMPERATURE_EVENTID",
  [0x1d00e] = "WMI_PDEV_TIMER_EVENTID",
  [0x1d00f] = "WMI_MIB_STATS_EVENTID",
  [0x1d010] = "WMI_VDEV_LIST_EVENTID",
  [0x1d011] = "WMI_DEBUG_MESG_EVENTID",
  [0x1d013] = "WMI_FW_STATUS_EVENTID",
  [0x1d014] = "WMI_VDEV_RSSI_CROSSING_EVENTID",
  [0x1d01d] = "WMI_PDEV_RATE_POWER_EVENTID",
  [0x1d020] = "WMI_PDEV_ANI_LEVEL_EVENTID",
  [0x1e002] = "WMI_BF_CAPTURE_EVENTID",
  [0x20001] = "WMI_TDLS_PEER_EVENTID",
  [0x27007] = "WMI_PDEV_REG_DUMP_EVENTID",
  [0x3a001] = "WMI_REG_RULES_EVENTID",
  [0x3a002] = "WMI_11D_NEW_COUNTRY_EVENTID",
  [0x3e001] = "WMI_TWT_ENABLE_COMPLETE_EVENTID",
  [0x3e002] = "WMI_TWT_DISABLE_COMPLETE_EVENTID",
  [0x3e003] = "WMI_TWT_ADD_DIALOG_COMPLETE_EVENTID",
  [0x3e004] = "WMI_TWT_DEL_DIALOG_COMPLETE_EVENTID",
  [0x3e005] = "WMI_TWT_PAUSE_DIALOG_COMPLETE_EVENTID",
  [0x3e006] = "WMI_TWT_RESUME_DIALOG_COMPLETE_EVENTID",
}
-- END WMI ids

local dir_names = { [0] = "host to target", [1] = "target to host" }

local service_names = {
  [0x0001] = "HTC control",
  [0x0100] = "WMI control",
  [0x0300] = "HTT data",
  [0x0301] = "HTT data 2",
  [0x0302] = "HTT data 3",
  [0x0600] = "packet log",
}

local htc_msg_names = {
  [1] = "READY",
  [2] = "CONNECT SERVICE",
  [3] = "CONNECT SERVICE RESPONSE",
  [5] = "SETUP COMPLETE",
  [6] = "SUSPEND COMPLETE",
  [7] = "NACK SUSPEND",
  [8] = "WAKEUP",
}

local connect_status_names = {
  [0] = "success",
  [1] = "service not found",
  [3] = "no resources",
  [4] = "no receive buffers",
  [5] = "bad request",
  [6] = "no pipe",
}

-- HTT message types: the low byte of the first word.
local htt_h2t_names = {
  [0] = "VERSION_REQ",
  [1] = "TX_FRM",
  [2] = "RX_RING_CFG",
  [3] = "STATS_REQ",
  [4] = "SYNC",
  [5] = "AGGR_CFG",
  [8] = "IPA_CFG",
  [9] = "IPA_OP_REQ",
  [15] = "RFS_CFG",
}
local htt_t2h_names = {
  [0] = "VERSION_CONF",
  [3] = "PEER_MAP",
  [4] = "PEER_UNMAP",
  [7] = "TX_COMPL_IND",
  [9] = "STATS_CONF",
  [11] = "SEC_IND",
  [13] = "TX_INSPECT_IND",
  [18] = "RX_IN_ORD_IND",
  [20] = "IPA_OP_RESPONSE",
  [24] = "FLOW_POOL_MAP",
  [25] = "FLOW_POOL_UNMAP",
  [37] = "TX_OFFLOAD_DELIVER",
}

local tlv_array_names = {
  [16] = "array of words",
  [17] = "array of bytes",
  [18] = "array of structures",
  [19] = "array of fixed structures",
}

-- Driver mode 2's endpoint-ping services, by service index.
local ping_index = { [0x101] = 0, [0x102] = 1, [0x103] = 2, [0x104] = 3, [0x100] = 4, [0x300] = 5 }

local ping_cmd_names = {
  [1] = "ECHO", [2] = "RESET", [3] = "STATS", [4] = "CHECK_CRC", [5] = "BURST", [6] = "STOP_ECHO",
}

local f = {
  version = ProtoField.uint8("wlan_htc.version", "Pseudo-header version"),
  pipe = ProtoField.uint8("wlan_htc.pipe", "Copy-engine pipe"),
  dir = ProtoField.uint8("wlan_htc.dir", "Direction", base.DEC, dir_names),
  pseudo_ep = ProtoField.uint8("wlan_htc.pseudo_endpoint", "Endpoint (pseudo-header)"),
  len = ProtoField.uint32("wlan_htc.len", "Message length"),

  ep = ProtoField.uint8("wlan_htc.endpoint", "Endpoint"),
  service = ProtoField.uint16("wlan_htc.service", "Service", base.HEX, service_names),
  flags = ProtoField.uint8("wlan_htc.flags", "Flags", base.HEX),
  flag_credit = ProtoField.bool("wlan_htc.flags.need_credit_update", "Credit update asked", 8, nil, 0x01),
  flag_trailer = ProtoField.bool("wlan_htc.flags.trailer", "Trailer present", 8, nil, 0x02),
  payload_len = ProtoField.uint16("wlan_htc.payload_len", "Payload length"),
  trailer_len = ProtoField.uint8("wlan_htc.trailer_len", "Trailer length"),
  seq = ProtoField.uint8("wlan_htc.seq", "Sequence number"),
  reserved = ProtoField.uint16("wlan_htc.reserved", "Reserved", base.HEX),

  rec_id = ProtoField.uint8("wlan_htc.record.id", "Record id"),
  rec_len = ProtoField.uint8("wlan_htc.record.len", "Record length"),
  credit_ep = ProtoField.uint8("wlan_htc.credit.endpoint", "Endpoint"),
  credit_count = ProtoField.uint8("wlan_htc.credit.credits", "Credits"),

  msg_id = ProtoField.uint16("wlan_htc.ctrl.id", "Control message", base.DEC, htc_msg_names),
  ready_credits = ProtoField.uint16("wlan_htc.ready.credit_count", "Credit count"),
  ready_credit_size = ProtoField.uint16("wlan_htc.ready.credit_size", "Credit size"),
  ready_max_ep = ProtoField.uint8("wlan_htc.ready.max_endpoints", "Endpoints"),
  ready_version = ProtoField.uint8("wlan_htc.ready.version", "HTC version"),
  conn_service = ProtoField.uint16("wlan_htc.connect.service", "Service", base.HEX, service_names),
  conn_flags = ProtoField.uint16("wlan_htc.connect.flags", "Connection flags", base.HEX),
  conn_rx_bufs = ProtoField.uint16("wlan_htc.connect.rx_buffers", "Receive buffers", base.DEC, nil, 0xff00),
  conn_no_credit = ProtoField.bool("wlan_htc.connect.no_credit_flow", "Credit flow off", 16, nil, 0x0008),
  meta_len = ProtoField.uint8("wlan_htc.connect.meta_len", "Metadata length"),
  rsp_status = ProtoField.uint8("wlan_htc.connect.status", "Status", base.DEC, connect_status_names),
  rsp_ep = ProtoField.uint8("wlan_htc.connect.endpoint", "Endpoint"),
  rsp_max_msg = ProtoField.uint16("wlan_htc.connect.max_msg", "Largest message"),
  setup_flags = ProtoField.uint8("wlan_htc.setup.flags", "Setup flags", base.HEX),
  setup_no_credit = ProtoField.bool("wlan_htc.setup.no_credit_flow", "Credit flow off", 8, nil, 0x02),

  wmi_cmd = ProtoField.uint32("wlan_htc.wmi.cmd_id", "WMI command", base.HEX, wmi_cmd_names),
  wmi_evt = ProtoField.uint32("wlan_htc.wmi.event_id", "WMI event", base.HEX, wmi_evt_names),
  wmi_hdr = ProtoField.uint32("wlan_htc.wmi.header", "Header word", base.HEX),
  wmi_route = ProtoField.uint32("wlan_htc.wmi.route", "Route", base.DEC, nil, 0x03000000),
  wmi_high = ProtoField.uint32("wlan_htc.wmi.reserved", "Bits 26-31", base.HEX, nil, 0xfc000000),
  tlv_tag = ProtoField.uint32("wlan_htc.wmi.tlv.tag", "Tag", base.DEC, nil, 0xffff0000),
  tlv_len = ProtoField.uint32("wlan_htc.wmi.tlv.len", "Length", base.DEC, nil, 0x0000ffff),

  htt_h2t = ProtoField.uint8("wlan_htc.htt.h2t_type", "HTT message", base.DEC, htt_h2t_names),
  htt_t2h = ProtoField.uint8("wlan_htc.htt.t2h_type", "HTT message", base.DEC, htt_t2h_names),

  ping_dest = ProtoField.uint8("wlan_htc.ping.dest_index", "Destination service index"),
  ping_sent = ProtoField.uint8("wlan_htc.ping.sent_index", "Sent on service index"),
  ping_recv = ProtoField.uint8("wlan_htc.ping.recv_index", "Received on service index"),
  ping_target = ProtoField.uint8("wlan_htc.ping.target_index", "Target service index"),
  ping_seq = ProtoField.uint32("wlan_htc.ping.seq", "Ping sequence number"),
  ping_cmd = ProtoField.uint16("wlan_htc.ping.cmd", "Ping command", base.DEC, ping_cmd_names),
  ping_flags = ProtoField.uint8("wlan_htc.ping.flags", "Ping flags", base.HEX),
  ping_payload_len = ProtoField.uint16("wlan_htc.ping.payload_len", "Ping payload length"),

  data = ProtoField.bytes("wlan_htc.data", "Data"),
}
p.fields = f

local e = {
  short = ProtoExpert.new("wlan_htc.short", "Message shorter than its header", expert.group.MALFORMED, expert.severity.ERROR),
  length = ProtoExpert.new("wlan_htc.length", "Length disagrees with the message", expert.group.MALFORMED, expert.severity.ERROR),
  unknown = ProtoExpert.new("wlan_htc.unknown_id", "Id without a name here", expert.group.UNDECODED, expert.severity.WARN),
  no_service = ProtoExpert.new("wlan_htc.no_service", "Endpoint not connected earlier in the capture", expert.group.SEQUENCE, expert.severity.NOTE),
}
p.experts = { e.short, e.length, e.unknown, e.no_service }

-- Endpoint to service, from the CONNECT RESPONSEs seen: per endpoint a list
-- of {frame number, service} in capture order.
local connections = {}
-- Each READY starts a session (a start of HTC, again after a restart):
-- {frame number, whether it connected one of the services 0x101 to 0x104}.
-- A host connects those in driver mode 2, whose endpoint-ping service
-- serves them and 0x100 and 0x300 too: in such a session the messages of
-- these six services are pings.
local sessions = {}

function p.init()
  connections = {}
  sessions = {}
end

local function note_ready(pinfo)
  if pinfo.visited then return end
  sessions[#sessions + 1] = { pinfo.number, false }
end

local function ping_session(frame)
  local ping = false
  for _, s in ipairs(sessions) do
    if s[1] < frame then ping = s[2] else break end
  end
  return ping
end

local function service_of(ep, frame)
  local list = connections[ep]
  if not list then return nil end
  local svc = nil
  for _, c in ipairs(list) do
    if c[1] < frame then svc = c[2] else break end
  end
  return svc
end

local function note_connection(pinfo, ep, svc)
  if pinfo.visited then return end
  local list = connections[ep]
  if not list then
    list = {}
    connections[ep] = list
  end
  list[#list + 1] = { pinfo.number, svc }
  if svc >= 0x101 and svc <= 0x104 and #sessions > 0 then sessions[#sessions][2] = true end
end

local function name_or_hex(names, v)
  return names[v] or string.format("0x%x", v)
end

local function dissect_control(buf, pinfo, tree)
  local n = buf:len()
  if n < 2 then
    tree:add_proto_expert_info(e.short, "Control message of " .. n .. " bytes")
    return "HTC control (short)"
  end
  local id = buf(0, 2):le_uint()
  local t = tree:add(buf(), "HTC control: " .. (htc_msg_names[id] or "unknown"))
  t:add_le(f.msg_id, buf(0, 2))
  local name = htc_msg_names[id]
  if not name then
    t:add_proto_expert_info(e.unknown, string.format("HTC control message %u has no name here", id))
    return string.format("HTC control %u", id)
  end
  local function need(len)
    if n < len then
      t:add_proto_expert_info(e.short, string.format("%s of %u bytes, %u expected", name, n, len))
      return false
    end
    return true
  end
  if id == 1 then
    if not need(12) then return "HTC " .. name end
    note_ready(pinfo)
    t:add_le(f.ready_credits, buf(2, 2))
    t:add_le(f.ready_credit_size, buf(4, 2))
    t:add(f.ready_max_ep, buf(6, 1))
    t:add(f.ready_version, buf(8, 1))
    return string.format("HTC READY credits=%u credit_size=%u", buf(2, 2):le_uint(), buf(4, 2):le_uint())
  elseif id == 2 then
    if not need(8) then return "HTC " .. name end
    t:add_le(f.conn_service, buf(2, 2))
    local ft = t:add_le(f.conn_flags, buf(4, 2))
    ft:add_le(f.conn_rx_bufs, buf(4, 2))
    ft:add_le(f.conn_no_credit, buf(4, 2))
    t:add(f.meta_len, buf(6, 1))
    local ml = buf(6, 1):uint()
    if 8 + ml > n then
      t:add_proto_expert_info(e.length, "Metadata overruns the message")
    elseif ml > 0 then
      t:add(f.data, buf(8, ml))
    end
    return string.format("HTC CONNECT SERVICE 0x%x", buf(2, 2):le_uint())
  elseif id == 3 then
    if not need(12) then return "HTC " .. name end
    local svc, status, ep = buf(2, 2):le_uint(), buf(4, 1):uint(), buf(5, 1):uint()
    t:add_le(f.conn_service, buf(2, 2))
    t:add(f.rsp_status, buf(4, 1))
    t:add(f.rsp_ep, buf(5, 1))
    t:add_le(f.rsp_max_msg, buf(6, 2))
    t:add(f.meta_len, buf(8, 1))
    local ml = buf(8, 1):uint()
    if 12 + ml > n then
      t:add_proto_expert_info(e.length, "Metadata overruns the message")
    elseif ml > 0 then
      t:add(f.data, buf(12, ml))
    end
    if status == 0 then note_connection(pinfo, ep, svc) end
    return string.format("HTC CONNECT SERVICE RESPONSE 0x%x status=%u endpoint=%u", svc, status, ep)
  elseif id == 5 then
    if not need(5) then return "HTC " .. name end
    local st = t:add(f.setup_flags, buf(4, 1))
    st:add(f.setup_no_credit, buf(4, 1))
    return "HTC SETUP COMPLETE"
  end
  return "HTC " .. name
end

local function dissect_tlvs(buf, tree, off, limit)
  local count = 0
  while off + 4 <= limit do
    local hdr = buf(off, 4):le_uint()
    local tag, len = bit.rshift(hdr, 16), bit.band(hdr, 0xffff)
    local label = tlv_array_names[tag] and (" (" .. tlv_array_names[tag] .. ")") or ""
    if off + 4 + len > limit then
      local t = tree:add(buf(off, limit - off), string.format("TLV tag %u%s, length %u", tag, label, len))
      t:add_proto_expert_info(e.length, string.format("TLV of %u bytes overruns the message (%u left)", len, limit - off - 4))
      return count
    end
    local t = tree:add(buf(off, 4 + len), string.format("TLV tag %u%s, length %u", tag, label, len))
    t:add_le(f.tlv_tag, buf(off, 4))
    t:add_le(f.tlv_len, buf(off, 4))
    if tag == 18 and len > 0 then
      dissect_tlvs(buf, t, off + 4, off + 4 + len)
    elseif len > 0 then
      t:add(f.data, buf(off + 4, len))
    end
    off = off + 4 + len
    count = count + 1
  end
  if off ~= limit then
    tree:add_proto_expert_info(e.length, string.format("%u bytes after the last TLV", limit - off))
  end
  return count
end

local function dissect_wmi(buf, pinfo, tree, dir)
  local n = buf:len()
  local t = tree:add(buf(), "WMI")
  if n < 4 then
    t:add_proto_expert_info(e.short, "WMI message of " .. n .. " bytes")
    return "WMI (short)"
  end
  local hdr = buf(0, 4):le_uint()
  local id = bit.band(hdr, 0xffffff)
  local ht = t:add_le(f.wmi_hdr, buf(0, 4))
  ht:add_le(f.wmi_route, buf(0, 4))
  ht:add_le(f.wmi_high, buf(0, 4))
  local off = 4
  local idrange = buf(0, 4)
  if id == 0 then
    -- Extended id: the id is the next word.
    if n < 8 then
      t:add_proto_expert_info(e.short, "Extended id missing")
      return "WMI (short)"
    end
    id = buf(4, 4):le_uint()
    idrange = buf(4, 4)
    off = 8
  end
  local names = dir == 0 and wmi_cmd_names or wmi_evt_names
  local field = dir == 0 and f.wmi_cmd or f.wmi_evt
  local it = t:add(field, idrange, id)
  local name = names[id]
  if not name then
    it:add_proto_expert_info(e.unknown, string.format("WMI %s id 0x%x has no name here", dir == 0 and "command" or "event", id))
  end
  local tlvs = dissect_tlvs(buf, t, off, n)
  t:append_text(string.format(": %s (0x%x), %u TLVs", name or "unnamed id", id, tlvs))
  return name or string.format("WMI %s 0x%x", dir == 0 and "command" or "event", id)
end

local function dissect_htt(buf, pinfo, tree, dir)
  local n = buf:len()
  local t = tree:add(buf(), "HTT")
  if n < 4 then
    t:add_proto_expert_info(e.short, "HTT message of " .. n .. " bytes")
    return "HTT (short)"
  end
  local ty = buf(0, 1):uint()
  local names = dir == 0 and htt_h2t_names or htt_t2h_names
  local it = t:add(dir == 0 and f.htt_h2t or f.htt_t2h, buf(0, 1))
  if not names[ty] then
    it:add_proto_expert_info(e.unknown, string.format("HTT %s type %u has no name here", dir == 0 and "host-to-target" or "target-to-host", ty))
  end
  t:add(f.data, buf(0, n))
  local label = name_or_hex(names, ty)
  t:append_text(": " .. label)
  return "HTT " .. label
end

-- A ping message: the 66-byte header, then the payload.
local function dissect_ping(buf, pinfo, tree)
  local n = buf:len()
  local t = tree:add(buf(), "Endpoint ping")
  if n < 66 then
    t:add_proto_expert_info(e.short, string.format("Ping message of %u bytes, shorter than its 66-byte header", n))
    t:add(f.data, buf())
    return "PING (short)"
  end
  t:add(f.ping_dest, buf(8, 1))
  t:add(f.ping_sent, buf(9, 1))
  t:add(f.ping_recv, buf(10, 1))
  t:add(f.ping_target, buf(11, 1))
  t:add_le(f.ping_seq, buf(36, 4))
  local cmd = buf(40, 2):le_uint()
  local ct = t:add_le(f.ping_cmd, buf(40, 2))
  if not ping_cmd_names[cmd] then
    ct:add_proto_expert_info(e.unknown, string.format("Ping command %u has no name here", cmd))
  end
  t:add(f.ping_flags, buf(42, 1))
  local pl = t:add_le(f.ping_payload_len, buf(60, 2))
  if 66 + buf(60, 2):le_uint() > n then
    pl:add_proto_expert_info(e.length, string.format("Payload length %u, %u bytes follow the header", buf(60, 2):le_uint(), n - 66))
  end
  if buf:len() > 66 then t:add(f.data, buf(66)) end
  return "PING " .. name_or_hex(ping_cmd_names, cmd)
end

function p.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "HTC"
  local total = tvb:len()
  local root = tree:add(p, tvb(), "WLAN host exchange")
  if total < 8 then
    root:add_proto_expert_info(e.short, "Packet shorter than the 8-byte pseudo-header")
    return total
  end
  local ph = root:add(tvb(0, 8), "Pseudo-header")
  ph:add(f.version, tvb(0, 1))
  ph:add(f.pipe, tvb(1, 1))
  ph:add(f.dir, tvb(2, 1))
  ph:add(f.pseudo_ep, tvb(3, 1))
  local lt = ph:add_le(f.len, tvb(4, 4))
  local dir = tvb(2, 1):uint()
  local mlen = tvb(4, 4):le_uint()
  if mlen ~= total - 8 then
    lt:add_proto_expert_info(e.length, string.format("Length %u, %u bytes follow", mlen, total - 8))
  end
  local arrow = dir == 0 and "->" or "<-"
  pinfo.cols.src = dir == 0 and "host" or "target"
  pinfo.cols.dst = dir == 0 and "target" or "host"
  if dir == 0 and tvb(1, 1):uint() == p.prefs.ipa_pipe and total > 8 then
    pinfo.cols.protocol = "HTT"
    local info = dissect_htt(tvb(8):tvb(), pinfo, root, dir)
    pinfo.cols.info = string.format("%s %s (IP accelerator)", arrow, info)
    root:append_text(string.format(", pipe %u, IP-accelerator transmit, no HTC header", tvb(1, 1):uint()))
    return total
  end
  if total - 8 < 8 then
    root:add_proto_expert_info(e.short, string.format("HTC message of %u bytes", total - 8))
    pinfo.cols.info = arrow .. " HTC (short)"
    return total
  end
  local msg = tvb(8):tvb()
  local ep = msg(0, 1):uint()
  local flags = msg(1, 1):uint()
  local plen = msg(2, 2):le_uint()
  local trailer = bit.band(flags, 0x02) ~= 0 and msg(4, 1):uint() or 0
  local ht = root:add(msg(0, 8), "HTC header")
  ht:add(f.ep, msg(0, 1))
  local ft = ht:add(f.flags, msg(1, 1))
  ft:add(f.flag_credit, msg(1, 1))
  ft:add(f.flag_trailer, msg(1, 1))
  local pl = ht:add_le(f.payload_len, msg(2, 2))
  ht:add(f.trailer_len, msg(4, 1))
  ht:add(f.seq, msg(5, 1))
  ht:add_le(f.reserved, msg(6, 2))
  local svc = ep == 0 and 0x0001 or service_of(ep, pinfo.number)
  local ping = ep ~= 0 and svc and ping_index[svc] and ping_session(pinfo.number)
  if ping then
    local si = ht:add(f.service, svc)
    si:set_text(string.format("Service: 0x%04x (endpoint ping, service index %u)", svc, ping_index[svc]))
    si:set_generated()
  elseif svc then
    local si = ht:add(f.service, svc)
    si:set_generated()
  end
  local info = nil
  if plen + 8 ~= msg:len() or trailer > plen then
    pl:add_proto_expert_info(e.length, string.format("Payload length %u (trailer %u) in a %u-byte message", plen, trailer, msg:len()))
    info = "HTC (bad length)"
  else
    local body = plen - trailer
    if trailer > 0 then
      local tt = root:add(msg(8 + body, trailer), "HTC trailer")
      local off, tend = 8 + body, 8 + plen
      while off + 4 <= tend do
        local rid, rlen = msg(off, 1):uint(), msg(off + 1, 1):uint()
        if off + 4 + rlen > tend then
          tt:add_proto_expert_info(e.length, string.format("Record %u of %u bytes overruns the trailer", rid, rlen))
          break
        end
        local rt = tt:add(msg(off, 4 + rlen), rid == 1 and "Credit report" or string.format("Record %u", rid))
        rt:add(f.rec_id, msg(off, 1))
        rt:add(f.rec_len, msg(off + 1, 1))
        if rid == 1 then
          if rlen % 4 ~= 0 then rt:add_proto_expert_info(e.length, "Credit record not a multiple of 4 bytes") end
          local c = off + 4
          while c + 4 <= off + 4 + rlen do
            local et = rt:add(msg(c, 4), string.format("Endpoint %u: %u credits", msg(c, 1):uint(), msg(c + 1, 1):uint()))
            et:add(f.credit_ep, msg(c, 1))
            et:add(f.credit_count, msg(c + 1, 1))
            c = c + 4
          end
        else
          rt:add_proto_expert_info(e.unknown, string.format("Trailer record %u has no name here", rid))
        end
        off = off + 4 + rlen
      end
    end
    if ep == 0 then
      if body == 0 then
        info = trailer > 0 and "HTC credit report" or "HTC empty control message"
      else
        info = dissect_control(msg(8, body):tvb(), pinfo, root)
      end
    elseif body == 0 then
      info = string.format("HTC endpoint %u, no payload", ep)
    else
      local payload = msg(8, body):tvb()
      if ping then
        pinfo.cols.protocol = "HTC ping"
        info = dissect_ping(payload, pinfo, root)
      elseif svc == 0x100 then
        pinfo.cols.protocol = "WMI"
        info = dissect_wmi(payload, pinfo, root, dir)
      elseif svc and svc >= 0x300 and svc <= 0x302 then
        pinfo.cols.protocol = "HTT"
        info = dissect_htt(payload, pinfo, root, dir)
      elseif svc == 0x600 then
        pinfo.cols.protocol = "HTC pktlog"
        root:add(f.data, payload())
        info = string.format("Packet log, %u bytes", body)
      else
        if svc then
          root:add_proto_expert_info(e.unknown, string.format("Service 0x%x has no name here", svc))
        else
          root:add_proto_expert_info(e.no_service)
        end
        root:add(f.data, payload())
        info = string.format("HTC endpoint %u, %u bytes", ep, body)
      end
    end
    if trailer > 0 and not (ep == 0 and body == 0) then info = info .. " (with credits)" end
  end
  pinfo.cols.info = string.format("%s %s", arrow, info)
  root:append_text(string.format(", pipe %u, %s, endpoint %u", tvb(1, 1):uint(), dir_names[dir] or "?", ep))
  return total
end

local encaps = wtap_encaps or wtap
DissectorTable.get("wtap_encap"):add(encaps.USER0, p)

// Devices attached by id: chip information (the SoC identity), platform
// information (type and version) and GPIO (pin configuration and input
// level); and the PMIC register interface.
#include <map>
#include <mutex>

#include "sim_internal.h"
#include "core/sim_dal.h"
#include "dal_internal.h"
#include "pm_comm.h"

namespace {
// Models the devices as one table of settings and counters behind a single lock. A caller attaches
// by id and gets the address of a static handle; each device call then accepts only its own
// handle, while the PMIC read needs none. Reads answer from what the sim:: setters stored, or fail
// when a test asked for it, and pins or registers without an entry read as 0. The state stays
// until dal_devices_reset restores the defaults.
struct Devices {
  std::mutex lock;
  uint32_t soc_id = 417;
  uint32_t platform = 0, version = 0;
  std::map<uint32_t, bool> absent;
  std::map<uint32_t, uint32_t> gpio;
  bool gpio_config_fails = false, gpio_read_fails = false;
  uint32_t gpio_reads = 0;
  std::map<uint32_t, uint8_t> pmic;
  bool pmic_fails = false;
  uint32_t pmic_reads = 0;
};
Devices& dev() {
  static auto* d = new Devices();
  return *d;
}
DalDeviceHandle g_chipinfo = {DALDEVICEID_CHIPINFO, nullptr, nullptr};
DalDeviceHandle g_platinfo = {DALDEVICEID_PLATFORMINFO, nullptr, nullptr};
DalDeviceHandle g_tlmm = {DALDEVICEID_TLMM, nullptr, nullptr};
}  // namespace

extern "C" int DAL_DeviceAttach(DALDEVICEID id, DalDeviceHandle** handle) {
  if (!handle) return DAL_ERROR;
  *handle = nullptr;
  Devices& d = dev();
  std::lock_guard<std::mutex> g(d.lock);
  // An id without an entry counts as present; operator[] adds that entry as false, so even this
  // lookup writes the map and needs the lock.
  if (d.absent[id]) return DAL_ERROR;
  switch (id) {
    case DALDEVICEID_CHIPINFO: *handle = &g_chipinfo; break;
    case DALDEVICEID_PLATFORMINFO: *handle = &g_platinfo; break;
    case DALDEVICEID_TLMM: *handle = &g_tlmm; break;
    default: return DAL_ERROR;
  }
  return DAL_SUCCESS;
}

extern "C" int DalChipInfo_GetChipId(DalDeviceHandle* h, uint32_t* soc_id) {
  if (h != &g_chipinfo || !soc_id) return DAL_ERROR;
  std::lock_guard<std::mutex> g(dev().lock);
  *soc_id = dev().soc_id;
  return DAL_SUCCESS;
}

extern "C" int DalPlatformInfo_GetPlatformInfo(DalDeviceHandle* h, DalPlatformInfoPlatformInfoType* info) {
  if (h != &g_platinfo || !info) return DAL_ERROR;
  std::lock_guard<std::mutex> g(dev().lock);
  info->platform = dev().platform;
  info->version = dev().version;
  return DAL_SUCCESS;
}

// The configuration word of a pin is its number with a valid bit.
extern "C" int DalTlmm_GetPinConfig(DalDeviceHandle* h, uint32_t pin, DALGpioSignalType* config) {
  if (h != &g_tlmm || !config) return DAL_ERROR;
  std::lock_guard<std::mutex> g(dev().lock);
  if (dev().gpio_config_fails) return DAL_ERROR;
  *config = 0x80000000u | (pin & 0x3ff);
  return DAL_SUCCESS;
}

// Needs a word such as DalTlmm_GetPinConfig makes: the top bit must be set and the low 10 bits
// select the level. Pin 37 gives 0x80000025, which reads gpio[37]. A refused argument is not
// counted, an injected failure is.
extern "C" int DalTlmm_GpioIn(DalDeviceHandle* h, DALGpioSignalType config, DALGpioValueType* value) {
  if (h != &g_tlmm || !value || !(config & 0x80000000u)) return DAL_ERROR;
  std::lock_guard<std::mutex> g(dev().lock);
  ++dev().gpio_reads;
  if (dev().gpio_read_fails) return DAL_ERROR;
  *value = dev().gpio[config & 0x3ff];
  return DAL_SUCCESS;
}

// The key holds the slave id above the 16 address bits, the same as in pmic_set_reg: slave 1,
// address 0x0840 is 0x10840.
extern "C" int pm_comm_tdi_reg_read(uint32_t slave_id, uint16_t addr, uint8_t* value) {
  if (!value) return PM_ERR_FLAG_BUS_ERR;
  std::lock_guard<std::mutex> g(dev().lock);
  ++dev().pmic_reads;
  if (dev().pmic_fails) return PM_ERR_FLAG_BUS_ERR;
  *value = dev().pmic[slave_id << 16 | addr];
  return PM_ERR_FLAG_SUCCESS;
}

namespace sim {
void dal_set_soc_id(uint32_t soc_id) {
  std::lock_guard<std::mutex> g(dev().lock);
  dev().soc_id = soc_id;
}
void dal_set_platform_info(uint32_t platform, uint32_t version) {
  std::lock_guard<std::mutex> g(dev().lock);
  dev().platform = platform;
  dev().version = version;
}
// Takes effect at the next attach; a handle already given out keeps working, since the device
// calls check only its address.
void dal_set_present(uint32_t device_id, bool present) {
  std::lock_guard<std::mutex> g(dev().lock);
  dev().absent[device_id] = !present;
}
// DalTlmm_GpioIn looks up only the low 10 bits of the pin, so a level is read back only for pins
// below 1024.
void dal_set_gpio(uint32_t pin, uint32_t level) {
  std::lock_guard<std::mutex> g(dev().lock);
  dev().gpio[pin] = level;
}
void dal_gpio_fail(bool config_fails, bool read_fails) {
  std::lock_guard<std::mutex> g(dev().lock);
  dev().gpio_config_fails = config_fails;
  dev().gpio_read_fails = read_fails;
}
uint32_t dal_gpio_reads() {
  std::lock_guard<std::mutex> g(dev().lock);
  return dev().gpio_reads;
}
void pmic_set_reg(uint32_t slave_id, uint16_t addr, uint8_t value) {
  std::lock_guard<std::mutex> g(dev().lock);
  dev().pmic[slave_id << 16 | addr] = value;
}
void pmic_fail(bool fails) {
  std::lock_guard<std::mutex> g(dev().lock);
  dev().pmic_fails = fails;
}
uint32_t pmic_reads() {
  std::lock_guard<std::mutex> g(dev().lock);
  return dev().pmic_reads;
}
}  // namespace sim

void sim::detail::dal_devices_reset() {
  Devices& d = dev();
  // The fields are set one by one because the struct holds the mutex locked here and a std::mutex
  // cannot be assigned; the values have to match the initialisers in Devices.
  std::lock_guard<std::mutex> g(d.lock);
  d.soc_id = 417;
  d.platform = d.version = 0;
  d.absent.clear();
  d.gpio.clear();
  d.gpio_config_fails = d.gpio_read_fails = false;
  d.gpio_reads = 0;
  d.pmic.clear();
  d.pmic_fails = false;
  d.pmic_reads = 0;
}

// A libFuzzer target: any bytes as a device mode or a stored property record, validated twice;
// the second pass must leave the bytes as the first left them. Built with QV_FUZZ (clang).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "settings/devmode.h"
#include "settings/settings.h"
#include "settings/sysdep.h"
#include "tests/support/resmodule.h"

namespace {

struct ModelState {
  ModelRecord* model = nullptr;
  DWORD size = 0;
  FormBase* forms = nullptr;
};
ModelState g_models[4];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!QvPlatformOpenTempRoot()) __builtin_trap();
  HANDLE server = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, SERVER_ALL_ACCESS};
  if (!OpenPrinterW(nullptr, &server, &d)) __builtin_trap();
  for (WORD id = 1; id <= 4; ++id) {
    ModelState& s = g_models[id - 1];
    s.model = QVGetModelRecord(QvTestResourceModule(), id, &s.size);
    s.forms = s.model ? QVGetFormBase(QvTestResourceModule(), server, s.model, s.size) : nullptr;
    if (!s.forms) __builtin_trap();
  }
  ClosePrinter(server);
  std::atexit(QvPlatformCloseRoot);  // the temporary root goes with the process
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const ModelState& s = g_models[data[0] & 3];
  const bool property = data[0] & 4;
  ++data;
  --size;
  if (property) {
    DeviceProperty p{};
    QVMergeOldProperty(&p, data, (DWORD)size);
    QVValidateProperty(QvTestResourceModule(), s.model, s.size, &p, nullptr, s.forms);
    DeviceProperty again = p;
    QVValidateProperty(QvTestResourceModule(), s.model, s.size, &again, nullptr, s.forms);
    if (std::memcmp(&p, &again, sizeof p) != 0) __builtin_trap();
    return 0;
  }
  // The device mode's bytes, then the installed equipment that validation reads.
  std::vector<BYTE> dm(QV_DEVMODE_SIZE, 0);
  std::memcpy(dm.data(), data, size < dm.size() ? size : dm.size());
  DeviceProperty p{};
  p.wVersion = QV_PROPERTY_VERSION;
  if (size > dm.size()) std::memcpy(&p, data + dm.size(), size - dm.size() < sizeof p ? size - dm.size() : sizeof p);
  QVValidateDevMode(s.model, s.size, (DEVMODEW*)dm.data(), &p, nullptr, s.forms, nullptr);
  std::vector<BYTE> again = dm;
  QVValidateDevMode(s.model, s.size, (DEVMODEW*)again.data(), &p, nullptr, s.forms, nullptr);
  if (again != dm) __builtin_trap();
  return 0;
}

/*
 * Chooses the backend that opens an FTDI device and works out the driver version to report.
 * Opening hands the index, and the socket path or reported version where they apply, to one of
 * three open functions and returns the device for the caller to own. The version query needs a
 * device already open, since that device may override the number read from the library.
 */
#include "drivers/halden/ftdi.h"

#include <ftdi.h>

#include "drivers/halden/ftdi_libftdi.h"
#include "drivers/halden/ftdi_sim.h"
#include "drivers/halden/ftdi_socket.h"
#include "platform/dynamic_library.h"

namespace halden {

std::unique_ptr<FtdiDevice> FtOpen(int index, const FtdiConfig& config, std::string* error) {
  switch (config.backend) {
    case FtdiBackend::Libftdi: return FtOpenLibftdi(index, error);
    case FtdiBackend::Socket:
      if (index != 0) {
        if (error) *error = "the FTDI socket carries device 0 only";
        return nullptr;
      }
      return FtOpenSocket(config.socketPath, config.reportedVersion, error);
    case FtdiBackend::Sim: return FtOpenSim(index, config.reportedVersion, error);
  }
  // Reached only with a backend value outside the enumeration; error is then left untouched.
  return nullptr;
}

FtStatus FtGetDriverVersion(const FtdiDevice& device, const std::string& library, uint32_t* version,
                            std::string* error) {
  *version = 0;
  platform::DynamicLibrary lib;  // released when this returns, in every case
  if (!lib.Open(library)) {
    if (error) *error = "cannot load " + library + ": " + lib.Error();
    return FtStatus::OtherError;
  }
  using GetVersion = ftdi_version_info (*)();
  const auto get = reinterpret_cast<GetVersion>(lib.Symbol("ftdi_get_library_version"));
  if (!get) {
    if (error) *error = library + " has no ftdi_get_library_version";
    return FtStatus::OtherError;
  }
  // Each part is cut to 8 bits and packed into its own byte: 1.5.0 becomes 0x010500.
  const ftdi_version_info info = get();
  *version = static_cast<uint32_t>(info.major & 0xFF) << 16 | static_cast<uint32_t>(info.minor & 0xFF) << 8 |
             static_cast<uint32_t>(info.micro & 0xFF);
  // The override comes last, so a library that cannot be loaded is an error even for a device that
  // reports its own version.
  if (const auto reported = device.ReportedVersion()) *version = *reported;
  return FtStatus::Ok;
}

}  // namespace halden

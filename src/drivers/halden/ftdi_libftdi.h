// The libftdi backend of the FTDI layer: a real FTDI device through libftdi1, and the
// list of the FTDI devices libftdi sees.
//
// libftdi has neither a receive notification nor a queue count, so a reader thread of
// the layer reads the device (ftdi_read_data) into the receive queue. The chip answers
// every latency period with a transfer that may hold only its two status bytes; those
// come back from ftdi_read_data as 0 data bytes and do not set the notification, or a
// stalled instrument would never reach the driver's time-out. A failing read means the
// device has gone.
//
// Port settings: ftdi_set_baudrate, ftdi_set_line_property, ftdi_set_latency_timer and
// the read/write chunk sizes; the context's USB time-outs are 500 ms. Each setting is
// applied with the reader thread paused, since the chunk size replaces the buffer the
// reader works in. Writes run on the caller's thread beside the reader: libftdi's write
// and read touch disjoint parts of the context, and libusb's synchronous transfers may
// run on two threads at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/halden/ftdi.h"

namespace halden {

std::unique_ptr<FtdiDevice> FtOpenLibftdi(int index, std::string* error);

struct FtdiDeviceInfo {
  std::string manufacturer, description, serial;
};
// The FTDI devices libftdi finds (ftdi_usb_find_all with its default vendor and product
// ids); nothing, with `error` saying why, when libftdi cannot look.
std::optional<std::vector<FtdiDeviceInfo>> FtListDevices(std::string* error);

}  // namespace halden

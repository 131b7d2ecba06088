/*
 * Drives a real FTDI device through libftdi. Opening finds the device by its place in the USB
 * list, flushes it and passes the context to a device object, whose reader thread then moves
 * incoming bytes into the inherited receive queue. Writes go out on the caller's thread, while
 * settings and time-outs stop the reader, change the context and start it again. Once a read
 * fails, the reader marks the queue as gone and is not started again. Listing devices uses a
 * short-lived context of its own.
 */
#include "drivers/halden/ftdi_libftdi.h"

#include <ftdi.h>

#include <atomic>
#include <climits>
#include <thread>

#include "drivers/halden/ftdi_queued_device.h"

namespace halden {
namespace {

constexpr int kUsbTimeoutMs = 500;
constexpr size_t kReadChunk = 4096;  // [bytes] per ftdi_read_data of the reader thread

// libftdi keeps only the text of the latest error in the context, so this has to be called before
// another failing call replaces it.
std::string LibftdiError(ftdi_context* ctx, const std::string& what) {
  return what + ": " + (ctx ? ftdi_get_error_string(ctx) : "no libftdi context");
}

// Owns a context and, once opened, the USB device.
struct Context {
  // ftdi_new gives null on failure, so whoever creates a Context checks ctx before using it; the
  // destructor accepts null.
  ftdi_context* ctx = ftdi_new();
  bool open = false;
  ~Context() {
    if (!ctx) return;
    // Only an opened device is closed, and before ftdi_free, which releases the context the close
    // works on.
    if (open) ftdi_usb_close(ctx);
    ftdi_free(ctx);
  }
};

class LibftdiDevice final : public FtdiQueuedDevice {
 public:
  // The thread starts in the constructor body, when the context and both flags are already
  // initialised, because ReadLoop uses them at once.
  explicit LibftdiDevice(std::unique_ptr<Context> context) : context_(std::move(context)) { StartReader(); }
  // Close has to be called here: by the time the base destructor runs, this class's Shutdown can
  // no longer be reached, and destroying a joinable thread ends the program.
  ~LibftdiDevice() override { Close(); }

  std::optional<uint32_t> ReportedVersion() const override { return std::nullopt; }

 protected:
  FtStatus Apply(FtSetting setting, uint32_t a, uint32_t b) override {
    // Waits for the read in progress, so a setting can take up to the USB read time-out. The
    // reader is started again whether or not the setting was accepted.
    StopReader();
    const FtStatus status = ApplyPaused(setting, a, b);
    StartReader();
    return status;
  }

  // The context's USB time-outs; the reader thread reads with the read time-out, so it
  // pauses meanwhile.
  FtStatus ApplyTimeouts(uint32_t readMs, uint32_t writeMs) override {
    // Zero is refused because libusb takes it as no time-out: a silent device would then hold the
    // reader in its read and StopReader would never finish joining. The upper bound is there
    // because the context stores int.
    if (readMs == 0 || writeMs == 0 || readMs > INT32_MAX || writeMs > INT32_MAX) return FtStatus::InvalidParameter;
    StopReader();
    context_->ctx->usb_read_timeout = static_cast<int>(readMs);
    context_->ctx->usb_write_timeout = static_cast<int>(writeMs);
    StartReader();
    return FtStatus::Ok;
  }

  FtStatus Send(const uint8_t* data, uint32_t length, uint32_t writeTimeoutMs, uint32_t* written) override {
    (void)writeTimeoutMs;  // the context's write time-out (ApplyTimeouts)
    // Returns the number of bytes written, or a negative value on failure, in which case written
    // keeps the 0 set by the caller.
    const int n = ftdi_write_data(context_->ctx, data, static_cast<int>(length));
    if (n < 0) return FtStatus::IoError;
    *written = static_cast<uint32_t>(n);
    return FtStatus::Ok;
  }

  void Shutdown() override {
    StopReader();  // the reader is joined before the device goes
    context_.reset();
  }

 private:
  // Runs with the reader stopped; Apply is its only caller and sees to that.
  FtStatus ApplyPaused(FtSetting setting, uint32_t a, uint32_t b) {
    ftdi_context* ctx = context_->ctx;
    switch (setting) {
      case FtSetting::BaudRate:
        return ftdi_set_baudrate(ctx, static_cast<int>(a)) == 0 ? FtStatus::Ok : FtStatus::InvalidBaudRate;
      case FtSetting::DataCharacteristics: {
        // Undoes the packing of SetDataCharacteristics: b = 0x0202 is stop value 2 and parity 2. A
        // stop value of 1 is refused, as only 0 and 2 are mapped below.
        const uint32_t stop = b & 0xFF, parity = b >> 8;
        if ((a != 7 && a != 8) || (stop != 0 && stop != 2) || parity > 4) return FtStatus::InvalidParameter;
        // D2XX numbers parity none, odd, even, mark, space as libftdi does.
        const int rc = ftdi_set_line_property(ctx, a == 8 ? BITS_8 : BITS_7, stop == 0 ? STOP_BIT_1 : STOP_BIT_2,
                                              static_cast<ftdi_parity_type>(parity));
        return rc == 0 ? FtStatus::Ok : FtStatus::IoError;
      }
      case FtSetting::LatencyTimer:
        if (a < 1 || a > 255) return FtStatus::InvalidParameter;
        return ftdi_set_latency_timer(ctx, static_cast<unsigned char>(a)) == 0 ? FtStatus::Ok : FtStatus::IoError;
      case FtSetting::UsbParameters:
        // The write size is set only if the read size was accepted; if the second call fails, the
        // new read size stays in force.
        return ftdi_read_data_set_chunksize(ctx, a) == 0 && ftdi_write_data_set_chunksize(ctx, b) == 0
                   ? FtStatus::Ok
                   : FtStatus::IoError;
    }
    return FtStatus::InvalidParameter;
  }

  void StartReader() {
    // Once the device has gone, a later setting must not bring back a reader that would only fail
    // again. gone_ is never cleared, so the device has to be opened anew.
    if (!context_ || gone_.load()) return;
    // Cleared before the thread exists; otherwise the new reader could see the old request and
    // leave at once.
    stop_.store(false);
    reader_ = std::thread([this] { ReadLoop(); });
  }
  void StopReader() {
    stop_.store(true);
    // A reader that ended by itself after a failure is still joinable and is collected here; with
    // no thread started there is nothing to join.
    if (reader_.joinable()) reader_.join();
  }

  void ReadLoop() {
    uint8_t buffer[kReadChunk];
    // The flag is looked at only between reads, so the USB read time-out bounds how long a stop
    // takes. Relaxed order is enough, as the join does the synchronising.
    while (!stop_.load(std::memory_order_relaxed)) {
      const int n = ftdi_read_data(context_->ctx, buffer, sizeof buffer);
      if (n > 0) {
        queue_.Push(buffer, static_cast<size_t>(n));
      } else if (n < 0) {
        // Set before the queue wakes anyone, so that a caller who reacts by changing a setting
        // already finds gone_ true.
        gone_.store(true);
        queue_.MarkGone();
        return;
      }
      // n == 0: a status-only transfer; not data, so no notification.
    }
  }

  std::unique_ptr<Context> context_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> gone_{false};
};

}  // namespace

// Every early return destroys the context and, once open is set, closes the device too. The index
// counts from 0 in the order libftdi lists the devices.
std::unique_ptr<FtdiDevice> FtOpenLibftdi(int index, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<FtdiDevice> {
    if (error) *error = why;
    return nullptr;
  };
  auto context = std::make_unique<Context>();
  if (!context->ctx) return fail("libftdi: ftdi_new failed");
  ftdi_device_list* list = nullptr;
  const int found = ftdi_usb_find_all(context->ctx, &list, 0, 0);
  if (found < 0) return fail(LibftdiError(context->ctx, "libftdi: cannot list USB devices"));
  libusb_device* device = nullptr;
  int i = 0;
  for (ftdi_device_list* d = list; d; d = d->next, ++i)
    if (i == index) device = d->dev;
  if (!device) {
    ftdi_list_free(&list);
    return fail("libftdi: no FTDI device " + std::to_string(index) + " (" + std::to_string(found) + " found)");
  }
  const int opened = ftdi_usb_open_dev(context->ctx, device);
  // The list goes only after the open, because it holds the references that keep the libusb device
  // pointers valid.
  ftdi_list_free(&list);
  if (opened < 0) return fail(LibftdiError(context->ctx, "libftdi: cannot open FTDI device " + std::to_string(index)));
  // From here on the Context destructor also closes the USB device, for instance when the flush
  // below fails.
  context->open = true;
  // Set before the device object is built, as its constructor starts the reader, which relies on a
  // finite read time-out.
  context->ctx->usb_read_timeout = kUsbTimeoutMs;
  context->ctx->usb_write_timeout = kUsbTimeoutMs;
  // Whatever the chip still held from before is not this run's.
  if (ftdi_tcioflush(context->ctx) < 0) return fail(LibftdiError(context->ctx, "libftdi: cannot purge the device"));
  return std::make_unique<LibftdiDevice>(std::move(context));
}

// An empty vector means that the search worked and found no device; nullopt means that the search
// itself failed.
std::optional<std::vector<FtdiDeviceInfo>> FtListDevices(std::string* error) {
  Context context;
  if (!context.ctx) {
    if (error) *error = "libftdi: ftdi_new failed";
    return std::nullopt;
  }
  ftdi_device_list* list = nullptr;
  if (ftdi_usb_find_all(context.ctx, &list, 0, 0) < 0) {
    if (error) *error = LibftdiError(context.ctx, "libftdi: cannot list USB devices");
    return std::nullopt;
  }
  std::vector<FtdiDeviceInfo> devices;
  for (ftdi_device_list* d = list; d; d = d->next) {
    // Declared inside the loop, so that a failed read cannot leave the previous device's strings
    // in this entry.
    char manufacturer[128] = "", description[128] = "", serial[128] = "";
    // A device whose strings cannot be read (no permission) is still listed.
    (void)ftdi_usb_get_strings(context.ctx, d->dev, manufacturer, sizeof manufacturer, description,
                               sizeof description, serial, sizeof serial);
    devices.push_back({manufacturer, description, serial});
  }
  ftdi_list_free(&list);
  return devices;
}

}  // namespace halden

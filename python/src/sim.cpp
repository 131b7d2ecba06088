// brt.sim: the simulated rotor rig (examples/rotor-kit.json's inputs) as a KSN unit on
// loopback for live runs, as raw recordings written straight from the machine model,
// and its truth for comparing results with.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bindings.h"
#include "conversion.h"
#include "errors.h"
#include "recording/ksn_file.h"
#include "settings/settings.h"
#include "sim/ksn/ksn_unit.h"
#include "sim/machine/machine_model_rotor.h"
#include "sim_unit.h"

namespace brtpy {
namespace {

using namespace pybind11::literals;

// Puts one rotor model to three uses. Rig checks the speed and ramp arguments for all of them and
// overrides only those fields of the default rig. WriteRecording samples the resulting model
// straight into a file, SimUnit hands it to a unit that streams it, and RigTruth lists the orders
// to compare results with. SimUnit starts its unit in the constructor, and PointSettingsHere then
// copies that unit's ports into the process-wide settings. Long work runs without the GIL, so
// Python objects are read before it is released.
sim::RotorRig Rig(double rpm, double rampTo, double rampSeconds) {
  // Negated so that NaN, which fails every comparison, is refused too.
  if (!(rpm > 0)) throw py::value_error("rpm must be above 0");
  // With ramp_seconds 0 the speed is constant and ramp_to goes unchecked; 10 s with ramp_to 0 is
  // refused. A ramp_to below rpm is a coast-down and passes.
  if (rampSeconds < 0 || (rampSeconds > 0 && !(rampTo > 0)))
    throw py::value_error("a run-up or coast-down needs ramp_to above 0 rpm and ramp_seconds above 0");
  sim::RotorRig rig = sim::DefaultRotorRig();
  rig.rpm = rpm;
  rig.rampToRpm = rampTo;
  rig.rampSeconds = rampSeconds;
  return rig;
}

py::dict Component(const sim::OrderComponent& c) {
  return py::dict("order"_a = c.order, "amplitude"_a = c.amplitude, "phase"_a = c.phaseDeg);
}

// Reads back the same three keys the overload above writes, so orders from rotor_rig can go
// straight into rms and peak_to_peak. A missing key raises KeyError.
sim::OrderComponent Component(const py::dict& d) {
  // Filled by position: the order here must follow the field order of sim::OrderComponent.
  return {d["order"].cast<double>(), d["amplitude"].cast<double>(), d["phase"].cast<double>()};
}

std::vector<sim::OrderComponent> Components(const py::list& l) {
  std::vector<sim::OrderComponent> out;
  for (auto c : l) out.push_back(Component(c.cast<py::dict>()));
  return out;
}

// The rig's truth: its speed, its sensors and what each channel sees, as orders.
py::dict RigTruth(double rpm) {
  // No ramp, so the orders hold for one constant speed; Rig still refuses an rpm that is not above
  // 0.
  const sim::RotorRig rig = Rig(rpm, 0, 0);
  py::list probes, accelerometers;
  for (double angle : rig.probeAngles) {
    py::list view;
    // Probes share one shaft orbit, so each component is converted for the angle of the probe;
    // accelerometers have their own lists and need no conversion.
    for (const auto& o : rig.orbit) view.append(Component(sim::ProbeView(o, angle)));
    probes.append(py::dict("angle"_a = angle, "orders"_a = view));
  }
  for (const auto& a : rig.accel) {
    py::list view;
    for (const auto& o : a) view.append(Component(o));
    accelerometers.append(py::dict("orders"_a = view));
  }
  return py::dict("rpm"_a = rig.rpm, "probe_sensitivity"_a = rig.probeSensitivity, "probe_bias_mv"_a = rig.probeBiasMv,
                  "probes"_a = probes, "accel_sensitivity"_a = rig.accelSensitivity,
                  "accel_bias_mv"_a = rig.accelBiasMv, "accelerometers"_a = accelerometers,
                  "probe_noise"_a = rig.probeNoise, "accel_noise"_a = rig.accelNoise);
}

// A raw file of the rig: trigger input 1 as edge words (or as analog samples [mV]),
// channels 1 to 4 in mV, written in blocks of frames with no instrument and no waiting.
void WriteRecording(const std::filesystem::path& file, double seconds, double rpm, double rampTo, double rampSeconds,
                    const py::object& start, uint64_t seed, bool analogTrigger) {
  // Bounds the frame count as well: 3600 s at 24000 samples/s is 86,400,000 frames.
  if (!(seconds > 0 && seconds <= 3600)) throw py::value_error("seconds must be above 0 and at most 3600");
  const sim::MachineModel m = sim::RotorMachine(Rig(rpm, rampTo, rampSeconds), seed);
  // Needs the GIL, as start is a Python object. Arguments are checked up to here, before the file
  // is opened, so a bad one leaves an existing recording untouched.
  const DateTime startLocal = Instant(start, DateTime{}, "start").TruncatedToSecond();
  constexpr float kFs = 24000;  // [samples/s]
  constexpr int kChannels = 4;
  const size_t triggerBytes = analogTrigger ? 4 : 2;
  // 2 + 16 = 18 bytes with edge words, 4 + 16 = 20 with analog samples. The layout written ahead
  // of the data must describe this same arrangement.
  const size_t frameBytes = triggerBytes + 4 * kChannels;
  constexpr size_t kBlock = 16384;  // frames per write
  const std::string path = file.string();
  // From here on only C++ values are used, so other Python threads can run during a long write;
  // touching start below this line would be an error.
  py::gil_scoped_release release;
  platform::File out;
  if (!out.Open(path, platform::File::Access::Write, platform::File::Disposition::CreateAlways,
                platform::File::Share::None)) {
    throw Error(ErrorKind::Recording, path + ": cannot be created: " + std::strerror(errno));
  }
  std::vector<uint16_t> channels;
  for (int c = 0; c < kChannels; ++c) channels.push_back(recording::PalabraDeCanal(c));
  bool ok = recording::EscribirDisposicion(out, recording::NuevoEncabezado(startLocal.ToUtc(), kFs, 1, kChannels),
                                           {recording::PalabraDeTrigger(false, analogTrigger, 0, 0)}, channels);
  std::vector<uint8_t> block(kBlock * frameBytes);
  // A fraction of a frame is dropped. The default 30 s gives 720,000 frames: 43 full blocks and a
  // last one of 15,488.
  const auto frames = static_cast<uint64_t>(seconds * kFs);
  // The inner loop advances i, so the frame number runs on across blocks and the signal has no
  // break between them. A failed write ends the loop.
  for (uint64_t i = 0; ok && i < frames;) {
    size_t n = 0;
    for (; n < kBlock && i < frames; ++n, ++i) {
      uint8_t* f = block.data() + n * frameBytes;
      if (analogTrigger) {
        const auto mv = static_cast<float>(m.TachMv(0, static_cast<double>(i) / kFs));
        std::memcpy(f, &mv, 4);
      } else {
        const uint16_t word = m.EdgeWord(0, i, kFs);
        std::memcpy(f, &word, 2);
      }
      for (int c = 0; c < kChannels; ++c) {
        const auto mv = static_cast<float>(m.ChannelMv(c, i, kFs));
        // Copied bytewise because in 18-byte frames the floats start at offset 2 and are not
        // aligned for a direct store.
        std::memcpy(f + triggerBytes + 4 * c, &mv, 4);
      }
    }
    // Only the n frames filled are written, since the last block may be partial; a short write
    // counts as a failure.
    ok = out.Write(block.data(), n * frameBytes) == static_cast<int64_t>(n * frameBytes);
  }
  out.Close();
  if (!ok) {
    // Kept before the removal, which can set errno itself. The partial file is deleted so that it
    // cannot pass for a complete recording.
    const std::string why = std::strerror(errno);
    std::remove(path.c_str());
    throw Error(ErrorKind::Recording, path + ": cannot be written: " + why);
  }
}

}  // namespace

SimUnit::SimUnit(int generation, double rpm, double rampTo, double rampSeconds, const std::string& address,
                 const std::string& serial, bool realTime) {
  if (generation != 1 && generation != 2) throw py::value_error("generation: 1 or 2");
  sim::KsnUnitConfig c;
  c.generation = generation;
  c.serial = serial.empty() ? (generation == 1 ? "0042" : "5414-00123") : serial;
  c.address = address;
  // Guards are read from the settings here, so any change to them must come before the unit is
  // constructed.
  c.guardA = settings::Number(settings::Setting::Ksn1GuardA);
  c.guardB = settings::Number(settings::Setting::Ksn1GuardB);
  c.guard2 = settings::Number(settings::Setting::Ksn2Guard);
  c.realTime = realTime;
  c.model = sim::RotorMachine(Rig(rpm, rampTo, rampSeconds));
  unit_ = std::make_unique<sim::KsnUnit>(c);
  std::string error;
  // Throwing from a constructor skips ~SimUnit, so Stop is not called on this path; the unit is
  // released through unit_ alone.
  if (!unit_->Start(&error)) throw Error(ErrorKind::Connect, "simulated KSN unit: " + error);
}

SimUnit::~SimUnit() { Stop(); }

// The caller must hold the GIL, which is released during the wait. unit_ stays set afterwards, so
// stop(), the end of a with block and the destructor can each reach KsnUnit::Stop, which has to
// accept repeated calls.
void SimUnit::Stop() {
  if (!unit_) return;
  py::gil_scoped_release release;  // its threads end without Python
  unit_->Stop();
}

void SimUnit::PointSettingsHere() const {
  using settings::Setting;
  std::string why;
  const auto stream = std::to_string(unit_->StreamPort());
  // Broadcasts go to the loopback network's own broadcast address. Both stream settings get the
  // same port, so either generation is found. The chain ends at the first refusal, and settings
  // changed before it keep their new values.
  if (!settings::Set(Setting::BroadcastAddress, "127.255.255.255", &why) ||
      !settings::Set(Setting::KsnControlPort, std::to_string(unit_->ControlPort()), &why) ||
      !settings::Set(Setting::KsnStreamPortV1, stream, &why) || !settings::Set(Setting::KsnStreamPortV2, stream, &why) ||
      !settings::Set(Setting::KsnDiscoveryPort, std::to_string(unit_->DiscoveryPort()), &why)) {
    throw Error(ErrorKind::Connect, "simulated KSN unit: " + why);
  }
}

void BindSim(py::module_& sim) {
  // __enter__ hands back the same unit, already running since construction. __exit__ returns None,
  // so an exception raised inside the with block still reaches the caller.
  py::class_<SimUnit>(sim, "KsnUnit",
                      "A simulated KSN unit on loopback, streaming the rotor rig; stop() or the end of a with block "
                      "ends it.")
      .def(py::init<int, double, double, double, const std::string&, const std::string&, bool>(),
           py::arg("generation") = 2, py::arg("rpm") = 3000.0, py::arg("ramp_to") = 0.0, py::arg("ramp_seconds") = 0.0,
           py::arg("address") = "127.0.0.2", py::arg("serial") = "", py::arg("real_time") = true)
      .def_property_readonly("address", [](const SimUnit& u) { return u.Unit().Config().address; })
      .def_property_readonly("generation", [](const SimUnit& u) { return u.Unit().Config().generation; })
      .def_property_readonly("control_port", [](const SimUnit& u) { return u.Unit().ControlPort(); })
      .def_property_readonly("stream_port", [](const SimUnit& u) { return u.Unit().StreamPort(); })
      .def_property_readonly("discovery_port", [](const SimUnit& u) { return u.Unit().DiscoveryPort(); })
      .def("stop", &SimUnit::Stop)
      .def("drop_link", [](SimUnit& u) { u.DropLink(); }, "closes the register link now, as a pulled cable would")
      .def("__enter__", [](SimUnit& u) -> SimUnit& { return u; })
      .def("__exit__", [](SimUnit& u, const py::args&) { u.Stop(); });

  sim.def("write_recording", &WriteRecording, py::arg("path"), py::arg("seconds") = 30.0, py::arg("rpm") = 3000.0,
          py::arg("ramp_to") = 0.0, py::arg("ramp_seconds") = 0.0, py::arg("start") = "2024-03-18T09:30:00",
          py::arg("seed") = 7, py::arg("analog_trigger") = false,
          "Writes a raw recording of the rotor rig (examples/rotor-kit.json's inputs) at 24000 samples/s, at "
          "constant speed or over a run-up (ramp_to, ramp_seconds); the once-per-revolution mark as edge words, or "
          "as analog samples [mV] (TipoDeTrg 1).");
  sim.def("rotor_rig", &RigTruth, py::arg("rpm") = 3000.0,
          "The rig's truth at constant speed: each probe's and accelerometer's orders [µm, g; degrees].");
  // Takes a list of dicts with order, amplitude and phase, such as the "orders" of one probe from
  // rotor_rig.
  sim.def("rms", [](const py::list& orders) { return sim::MachineModel::Rms(Components(orders)); }, py::arg("orders"),
          "RMS of a sum of orders");
  sim.def("peak_to_peak", [](const py::list& orders) { return sim::MachineModel::PeakToPeak(Components(orders)); },
          py::arg("orders"), "peak-to-peak of a sum of whole orders over one revolution");
}

}  // namespace brtpy

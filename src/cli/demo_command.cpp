// demo: a simulated second-generation KSN unit (or Quorra QRA400 analyser) on loopback, or,
// with --instrument halden, a simulated Halden USB instrument plugged into the FTDI layer,
// measured live with the rotor-kit test (halden-kit for the two-channel Halden) while
// recording, then the final values beside the simulator's truth and a check that the
// recording reads back as a raw file.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/data_files.h"
#include "cli/halden_sim_plug.h"
#include "cli/ksn_live.h"
#include "platform/file.h"
#include "recording/ksn_file.h"
#include "settings/settings.h"
#include "sim/halden/halden_instrument.h"
#include "sim/ksn/ksn_unit.h"
#include "sim/machine/machine_model_rotor.h"
#include "sim/quorra/qra_analyzer.h"

namespace cli {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUnitAddress = "127.0.0.2";
constexpr double kPi = 3.141592653589793;

struct DemoOptions {
  std::string instrument = "ksn";  // or "quorra", "halden"
  std::string test;                // default: the example rotor-kit.json, or halden-kit.json
  std::string folder;  // default: a fresh folder in the system's temporary directory
  double duration = 0;  // [s] recorded; 0: the least that can be reprocessed
};

// The demo's recording can be reprocessed: it holds the test's settling time and then
// enough for the derived files to open and fill.
constexpr double kReprocesable = 5;  // [s] beyond the settling time

// The truth of one variable of the rotor-kit test, in the variable's own units.
struct Truth {
  bool known = false;
  double value = 0, phase = 0;
  bool hasPhase = false;
  double tolerance = 0;  // relative; for phases [degrees]; for values near 0 absolute
  bool absolute = false;
};

// The machine seen through a point of the test: its probe (or virtual probe) view for
// proximity probes, the accelerometer's components otherwise. Points are matched to
// the rig's channels by channel number; a rotated point sees the orbit at its
// virtual angle.
std::vector<sim::OrderComponent> PointView(const sim::RotorRig& rig, const Entitys::Punto& p) {
  const int channel = p.Canal() - 1;
  std::vector<sim::OrderComponent> view;
  if (channel == 0 || channel == 1) {
    const double angle = p.RotacionVirtualHabilitada() ? p.AnguloVirtual() : rig.probeAngles[channel];
    for (const auto& o : rig.orbit) view.push_back(sim::ProbeView(o, angle));
  } else if (channel == 2 || channel == 3) {
    view = rig.accel[channel - 2];
  }
  return view;
}

// The components as the waveform delivers them: acceleration [g] integrated to
// velocity [mm/s] (9810 mm/s² per g) for Magnitud 2 of an accelerometer; otherwise as
// measured. Only these two paths have a closed-form truth here.
std::optional<std::vector<sim::OrderComponent>> WaveformView(const sim::RotorRig& rig, const Entitys::FormaDeOnda& f) {
  const auto& p = *f.Punto();
  auto view = PointView(rig, p);
  if (view.empty()) return std::nullopt;
  const auto sensor = p.Sensor();
  const int magnitud = static_cast<int>(f.Magnitud());
  if (sensor == Entitys::TipoDeSensor::Acelerometro && magnitud == 2) {
    for (auto& o : view) {
      o.amplitude *= 9810.0 / (2 * kPi * o.order * rig.rpm / 60);
      o.phaseDeg += 90;  // an integral lags by a quarter cycle
    }
    return view;
  }
  if (sensor == Entitys::TipoDeSensor::Proximetro && magnitud == 3) return view;
  return std::nullopt;
}

Truth TruthOf(const sim::RotorRig& rig, const Entitys::Variable& v) {
  Truth t;
  using TV = Entitys::TipoDeVariable;
  if (v.Tipo() == TV::Velocidad) return {true, rig.rpm, 0, false, 0.001, false};
  if (v.Tipo() == TV::Media && v.Punto() && !v.Fdo()) {
    // A probe's value is (X + 1000 Gap) / sensitivity; its mean is that of the bias.
    const auto& p = *v.Punto();
    if (p.Sensor() != Entitys::TipoDeSensor::Proximetro || p.RotacionVirtualHabilitada()) return t;
    return {true, (rig.probeBiasMv - 1000.0 * p.Gap()) / p.Sensibilidad(), 0, false, 0.02, false};
  }
  if (!v.Fdo()) return t;
  const auto view = WaveformView(rig, *v.Fdo());
  if (!view) return t;
  switch (v.Tipo()) {
    case TV::Rms: return {true, sim::MachineModel::Rms(*view), 0, false, 0.02, false};
    case TV::PicoAPico: return {true, sim::MachineModel::PeakToPeak(*view), 0, false, 0.02, false};
    case TV::Media: return {true, 0, 0, false, 0.05, true};
    case TV::Orden: {
      for (const auto& o : *view) {
        if (o.order != v.Orden()) continue;
        double amplitude = 2 * o.amplitude;  // peak-to-peak
        if (v.Presentacion() == Entitys::TipoDePresentacion::Pico) amplitude = o.amplitude;
        if (v.Presentacion() == Entitys::TipoDePresentacion::Rms) amplitude = o.amplitude / std::sqrt(2.0);
        // The tracking filter adds the point's angle minus the trigger's.
        const auto& p = *v.Fdo()->Punto();
        const double offset = p.Angulo() - (p.Trigger() ? p.Trigger()->Angulo() : 0);
        return {true, amplitude, std::remainder(o.phaseDeg + offset, 360.0), true, 0.02, false};
      }
      return t;
    }
    default: return t;
  }
}

void PrintComparison(const Entitys::Ensayo& e, const sim::RotorRig& rig, int& within, int& compared) {
  std::printf("\nfinal values beside the simulator's truth:\n");
  std::printf("  %-44s %12s %12s  %s\n", "variable", "measured", "truth", "");
  for (size_t i = 0; i < e.Variables().size(); ++i) {
    const auto idx = static_cast<int32_t>(i);
    const Truth t = TruthOf(rig, *e.Variables()[i]);
    const double got = KSNService::GetVariableValor(idx);
    const std::string name = "Variables[" + std::to_string(i) + "] " + DescribeVariable(e, i);
    if (!t.known) {
      std::printf("  %-44s %12.4f %12s  (no closed-form truth)\n", name.c_str(), got, "-");
      continue;
    }
    const double off = t.absolute ? std::abs(got - t.value) : std::abs(got - t.value) / std::abs(t.value);
    const bool ok = off <= t.tolerance;
    ++compared;
    within += ok ? 1 : 0;
    std::printf("  %-44s %12.4f %12.4f  %s (%s%.3g%s)\n", name.c_str(), got, t.value, ok ? "ok" : "OFF",
                t.absolute ? "±" : "", t.absolute ? off : off * 100, t.absolute ? "" : " %");
    if (t.hasPhase) {
      const double phase = KSNService::GetVariableFase(idx);
      const double dphase = std::abs(std::remainder(phase - t.phase, 360.0));
      ++compared;
      within += dphase <= 2.0 ? 1 : 0;
      std::printf("  %-44s %12.2f %12.2f  %s (%.2f deg)\n", "    phase [deg]", phase, t.phase, dphase <= 2.0 ? "ok" : "OFF",
                  dphase);
    }
  }
}

// The recording's raw file read back through the recording format's own reader.
void CheckRecording(const fs::path& raw) {
  platform::File file;
  if (!file.Open(raw, platform::File::Access::Read, platform::File::Disposition::OpenExisting,
                 platform::File::Share::ReadWrite))
    throw CommandError("the demo's recording " + raw.string() + " cannot be opened");
  recording::DisposicionKSN layout;
  std::string error;
  if (!recording::LeerDisposicion(file, layout, error)) throw CommandError(raw.string() + ": " + error);
  const int64_t frames = recording::FramesCompletos(file.Size(), layout);
  std::printf("\nrecording %s: a valid raw file, %lld frames of %d bytes (%.1f s at %.0f samples/s)\n", raw.c_str(),
              static_cast<long long>(frames), layout.FrameSize, static_cast<double>(frames) / layout.Encabezado.Fs,
              static_cast<double>(layout.Encabezado.Fs));
  size_t files = 0;
  const fs::path folder = raw.parent_path() / raw.stem();
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
  std::printf("recording folder %s: %zu files\n", folder.c_str(), files);
}

fs::path RecordingFile(const DemoOptions& o) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  const fs::path folder = o.folder.empty() ? fs::temp_directory_path() / "brt-demo" : fs::path(o.folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw CommandError("--folder " + folder.string() + ": " + ec.message());
  return folder / (fs::path(o.test).stem().string() + "-" + std::string(stamp) + ".ksn");
}

void SetOrFail(settings::Setting id, const std::string& value) {
  std::string why;
  if (!settings::Set(id, value, &why)) throw CommandError(why);
}

// The simulated instrument of the demo. All traffic stays on loopback: it listens on
// ports the system chooses and the settings point the driver at them.
struct DemoInstrument {
  std::unique_ptr<sim::KsnUnit> ksn;
  std::unique_ptr<sim::QraAnalyzer> quorra;
  std::string description;
};

DemoInstrument StartKsn(const sim::RotorRig& rig) {
  using settings::Setting;
  sim::KsnUnitConfig c;
  c.generation = 2;
  c.serial = "5414-00123";
  c.address = kUnitAddress;
  c.guard2 = settings::Number(Setting::Ksn2Guard);
  c.model = sim::RotorMachine(rig);
  auto unit = std::make_unique<sim::KsnUnit>(c);
  std::string error;
  if (!unit->Start(&error)) throw CommandError(error);
  SetOrFail(Setting::BroadcastAddress, "127.255.255.255");
  SetOrFail(Setting::KsnControlPort, std::to_string(unit->ControlPort()));
  SetOrFail(Setting::KsnStreamPortV2, std::to_string(unit->StreamPort()));
  SetOrFail(Setting::KsnDiscoveryPort, std::to_string(unit->DiscoveryPort()));
  DemoInstrument d;
  d.description = "simulated KSN V2 unit 5414-00123 on " + std::string(kUnitAddress) + " (register link " +
                  std::to_string(unit->ControlPort()) + ", stream " + std::to_string(unit->StreamPort()) + ")";
  d.ksn = std::move(unit);
  return d;
}

DemoInstrument StartQuorra(const sim::RotorRig& rig) {
  using settings::Setting;
  sim::QraAnalyzerConfig c;
  c.model = "QRA400";
  c.address = kUnitAddress;
  c.machine = sim::RotorMachine(rig);
  auto analyser = std::make_unique<sim::QraAnalyzer>(c);
  std::string error;
  if (!analyser->Start(&error)) throw CommandError(error);
  SetOrFail(Setting::BroadcastAddress, "127.255.255.255");
  SetOrFail(Setting::QraControlPort, std::to_string(analyser->ControlPort()));
  SetOrFail(Setting::QraStreamPort, std::to_string(analyser->StreamPort()));
  SetOrFail(Setting::QraDiscoveryPort, std::to_string(analyser->DiscoveryPort()));
  DemoInstrument d;
  d.description = "simulated Quorra QRA400 analyser " + std::to_string(c.serial) + " on " + kUnitAddress +
                  " (register link " + std::to_string(analyser->ControlPort()) + ", stream " +
                  std::to_string(analyser->StreamPort()) + ")";
  d.quorra = std::move(analyser);
  return d;
}

// How many instruments of the demo's kind answer a search.
void Search(const DemoInstrument& d) {
  const auto port = settings::Port(d.quorra ? settings::Setting::QraDiscoveryPort : settings::Setting::KsnDiscoveryPort);
  std::optional<size_t> answered;
  if (d.quorra) {
    if (const auto found = KSNService::SearchQra()) answered = found->size();
  } else if (const auto found = KSNService::SearchKsn()) {
    answered = found->size();
  }
  if (answered)
    std::printf("search: %zu instrument(s) answered on 127.255.255.255:%u\n", *answered, port);
  else
    std::printf("search: could not be sent to 127.255.255.255:%u\n", port);
}

// The Halden instrument in process: the sim FTDI backend finds it as device 0.
std::shared_ptr<sim::HaldenInstrument> PlugHalden(const sim::RotorRig& rig) {
  sim::HaldenConfig c;
  c.serial = 123400042;
  c.model = sim::RotorMachine(rig);
  auto instrument = std::make_shared<sim::HaldenInstrument>(c);
  halden::FtPlugSim(std::make_shared<HaldenSimPlug>(*instrument));
  std::string why;
  if (!settings::Set(settings::Setting::FtdiBackend, "sim", &why)) throw CommandError(why);
  return instrument;
}

// Seconds to record: --duration, at least the settling time and kReprocesable more.
double Grabar(const DemoOptions& o, const Entitys::Ensayo& e) {
  const double minimo = e.TiempoDeEstablecimiento() + kReprocesable;
  if (o.duration == 0) return minimo;
  if (o.duration < minimo) {
    throw CommandError("--duration " + std::to_string(static_cast<int>(o.duration)) +
                           ": the demo records at least the test's settling time plus 5 s (" +
                           std::to_string(static_cast<int>(minimo)) + " s), so that its recording can be reprocessed",
                       2);
  }
  return o.duration;
}

// What to do with the recording next, with the instants that hold data after it is
// reprocessed.
void NextCommands(const fs::path& raw, const Entitys::Ensayo& e) {
  const int desde = e.TiempoDeEstablecimiento() + 1;  // where reprocessed derived files start (1 s intervals)
  const int hasta = static_cast<int>(SegundosGrabados(e, raw.string()));
  std::printf("\nnext, with the recording (it carries its test description):\n");
  std::printf("  brt-analyzer info %s\n", raw.c_str());
  std::printf("  brt-analyzer process %s\n", raw.c_str());
  std::printf("  brt-analyzer extract trend %s --var 0 --from %d --to %d --mode raw\n", raw.c_str(), desde, hasta);
}

void Measure(const DemoOptions& o, const Entitys::Ensayo& ensayo, const sim::RotorRig& rig, LiveOptions live) {
  const fs::path raw = RecordingFile(o);
  live.record = raw.string();
  live.recordS = Grabar(o, ensayo);
  live.durationS = live.recordS + 30;  // a recording that never opens ends the run anyway
  std::printf("measuring %s, recording %.0f s (%d s of settling and %.0f s more, so that it can be reprocessed)\n",
              o.test.c_str(), live.recordS, ensayo.TiempoDeEstablecimiento(),
              live.recordS - ensayo.TiempoDeEstablecimiento());
  std::fflush(stdout);
  RunLive(ensayo, live);

  int within = 0, compared = 0;
  PrintComparison(ensayo, rig, within, compared);
  CheckRecording(raw);
  std::printf("\n%d of %d compared figures within tolerance (RMS, peak-to-peak and order amplitude 2 %%, speed "
              "0.1 %%, phase 2 deg)\n",
              within, compared);
  NextCommands(raw, ensayo);
  if (within != compared) throw CommandError("some values are off the simulator's truth");
}

void Demo(DemoOptions o) {
  BlockInterrupts();
  const bool halden = o.instrument == "halden";
  if (o.test.empty()) o.test = ExampleFile(halden ? "halden-kit.json" : "rotor-kit.json").string();
  const auto ensayo = ConfigureLiveTest(o.test);
  Grabar(o, *ensayo);  // refused before any instrument starts
  const sim::RotorRig rig = sim::DefaultRotorRig();
  LiveOptions live;
  if (halden) {
    const auto instrument = PlugHalden(rig);
    std::printf("simulated Halden instrument HDN#1234-00042 on the FTDI layer's sim backend, rotor at %.0f rpm\n", rig.rpm);
    live.instrumento = Instrumento::Halden;
    Measure(o, *ensayo, rig, live);
    halden::FtPlugSim(nullptr);
    return;
  }
  const bool quorra = o.instrument == "quorra";
  const DemoInstrument instrument = quorra ? StartQuorra(rig) : StartKsn(rig);
  std::printf("%s, rotor at %.0f rpm\n", instrument.description.c_str(), rig.rpm);
  Search(instrument);
  live.instrumento = quorra ? Instrumento::Quorra : Instrumento::Ksn;
  live.address = kUnitAddress;
  Measure(o, *ensayo, rig, live);
}

}  // namespace

void AddDemoCommand(CLI::App& app) {
  auto o = std::make_shared<DemoOptions>();
  auto* cmd = app.add_subcommand("demo", "measure a simulated instrument live, record, and compare with its truth");
  cmd->add_option("--instrument", o->instrument,
                  "the simulated instrument: ksn (a second-generation unit), quorra (a QRA400 analyser) or halden")
      ->check(CLI::IsMember({"ksn", "quorra", "halden"}))
      ->capture_default_str();
  cmd->add_option("--test", o->test,
                  "test description (JSON; default rotor-kit.json, for halden halden-kit.json, of the examples installed "
                  "with the program)");
  cmd->add_option("--folder", o->folder, "where the recording goes (default: brt-demo in the temporary directory)");
  cmd->add_option("--duration", o->duration,
                  "seconds to record (default and least: the test's settling time plus 5 s)")
      ->check(CLI::NonNegativeNumber);
  cmd->callback([o] { Demo(*o); });
}

}  // namespace cli

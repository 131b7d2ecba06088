// Lost data through the real instrument path: the simulated first-generation unit on
// loopback, its decoder and the live engine, measuring the rotor rig with the rotor-kit
// description. Runs that lose datagrams are compared, interval for interval, with a
// loss-free run of the same signals: the recording opens at the first update interval
// in every run, so derived entry k covers the same frames of the unit's stream in each
// (the first generation fills every loss with zero frames, so no frame shifts).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "entities/value_status.h"
#include "offline/estados_de_intervalos.h"
#include "recording/huecos.h"
#include "sim/machine/machine_model_rotor.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using entities::ValueStatus;

constexpr int kSeconds = 11;  // [s] measured, of which 2 settle and 1 passes before the files open

// The rotor-kit description with a short settling time, gaps treated or not.
std::shared_ptr<Entitys::Ensayo> RotorKit(bool tratarHuecos) {
  const char* dir = std::getenv("BRT_SOURCE_DIR");
  const fs::path source = dir != nullptr ? fs::path(dir) : fs::current_path();
  auto esy = Entitys::LoadEnsayo((source / "examples" / "rotor-kit.json").string());
  esy->TiempoDeEstablecimiento(2);
  esy->TratarHuecos(tratarHuecos);
  return esy;
}

// What a run left: every variable's value file and every tracked order's phase file,
// and each interval's status from the run's gap record.
struct Medicion {
  std::map<std::string, std::vector<float>> files;  // "3.vr", "10f.vr", ...
  // The file whose largest value scales a file's differences: its own, except for the
  // mean of a waveform (about 0), which is held to that waveform's RMS.
  std::map<std::string, std::string> scaleOf;
  std::vector<ValueStatus> status;
  size_t gaps = 0;  // in the gap record
};

class GapBounds : public ::testing::Test {
 protected:
  void TearDown() override {
    Idle();
    for (const auto& f : folders_) fs::remove_all(f);
  }

  // Measures the rotor rig for kSeconds with `faults`, recording from the first update
  // interval on.
  Medicion Measure(const std::string& name, const sim::KsnFaults& faults, bool tratarHuecos) {
    auto config = UnitConfig(1);
    config.model = sim::RotorMachine(sim::DefaultRotorRig());
    config.faults = faults;
    auto unit = StartUnit(config);
    if (!unit) return {};
    PointSettingsAt(*unit);
    const auto esy = RotorKit(tratarHuecos);
    KSNService::Config(esy);
    const fs::path folder = fs::temp_directory_path() / ("ksn-gaps-" + std::to_string(getpid()) + "-" + name);
    fs::create_directories(folder);
    folders_.push_back(folder);
    const std::string raw = (folder / "run.ksn").string();
    int ready = 0;
    const auto onReady = KSNService::AddOnVariableReady([&] {
      if (++ready == 1) KSNService::Save(raw);
    });
    const auto onSaveInit = KSNService::AddOnSaveInit([](platform::DateTime) { KSNService::SaveFechaDeGrabacion(true); });
    Callbacks seen;
    const bool connected = Connect(seen) != nullptr;
    if (connected) {
      EXPECT_TRUE(ProcessedSeconds(seen, kSeconds, 60000)) << name;
    }
    KSNService::Disconnect(3000);
    KSNService::RemoveOnVariableReady(onReady);
    KSNService::RemoveOnSaveInit(onSaveInit);
    if (!connected) return {};
    EXPECT_EQ(Disconnected(seen, 3000), TipoDeFalla::Ninguna) << name;
    EXPECT_EQ(KSNService::ErroresDeComunicacion(), static_cast<int32_t>(unit->Stats().gaps)) << name;

    Medicion run;
    const fs::path derived = folder / "run";
    for (size_t v = 0; v < esy->Variables().size(); ++v) {
      const bool orden = esy->Variables()[v]->Tipo() == Entitys::TipoDeVariable::Orden;
      for (const char* ext : {".vr", "f.vr"}) {
        if (std::string(ext) == "f.vr" && !orden) continue;
        const std::string file = std::to_string(v + 1) + ext;
        std::ifstream in(derived / file, std::ios::binary);
        for (float x; in.read(reinterpret_cast<char*>(&x), sizeof x);) run.files[file].push_back(x);
      }
    }
    for (size_t v = 0; v < esy->Variables().size(); ++v) {
      const auto& var = *esy->Variables()[v];
      std::string scale = std::to_string(v + 1) + ".vr";
      for (size_t r = 0; var.Tipo() == Entitys::TipoDeVariable::Media && var.Fdo() && r < esy->Variables().size(); ++r) {
        const auto& rms = *esy->Variables()[r];
        if (rms.Tipo() == Entitys::TipoDeVariable::Rms && rms.Fdo() == var.Fdo()) scale = std::to_string(r + 1) + ".vr";
      }
      run.scaleOf[std::to_string(v + 1) + ".vr"] = scale;
    }
    const size_t entries = run.files["1.vr"].size();
    run.status = offline::EstadosDeIntervalos(derived, esy->Fs(), esy->TiempoDeActualizacion(), 0, 0,
                                              static_cast<int64_t>(entries));
    const auto huecos = recording::LeerHuecos(derived);
    run.gaps = huecos ? huecos->size() : 0;
    return run;
  }

  std::vector<fs::path> folders_;
};

// Worst differences of a lossy run from the loss-free one, apart for intervals with and
// without a gap: relative for values (to 0.1 % of the variable's largest value at
// least, so that a value near 0 is not divided by itself; a waveform's mean relative to
// its RMS), degrees for phases.
struct Worst {
  double okValue = 0, gapValue = 0, okPhase = 0, gapPhase = 0;
  std::string okWhere, gapWhere;
  size_t okIntervals = 0, gapIntervals = 0;
};

Worst Compare(const Medicion& clean, const Medicion& lossy) {
  Worst w;
  for (const auto& [file, a] : clean.files) {
    const auto& b = lossy.files.at(file);
    const bool phase = file.find("f.vr") != std::string::npos;
    double scale = 0;
    if (!phase) {
      for (float x : clean.files.at(clean.scaleOf.at(file))) scale = std::max(scale, std::fabs(double{x}));
    }
    const size_t n = std::min({a.size(), b.size(), lossy.status.size()});
    for (size_t k = 0; k < n; ++k) {
      const bool ownScale = phase || clean.scaleOf.at(file) == file;
      const double denominator = ownScale ? std::max(std::fabs(double{a[k]}), 1e-3 * scale) : scale;
      const double d = phase ? std::fabs(std::remainder(double{b[k]} - a[k], 360.0))
                             : std::fabs(double{b[k]} - a[k]) / denominator;
      const bool gap = lossy.status[k] == ValueStatus::Gap;
      double& worst = phase ? (gap ? w.gapPhase : w.okPhase) : (gap ? w.gapValue : w.okValue);
      if (d > worst) {
        worst = d;
        (gap ? w.gapWhere : w.okWhere) = file + " entry " + std::to_string(k);
      }
    }
  }
  for (const ValueStatus s : lossy.status) ++(s == ValueStatus::Gap ? w.gapIntervals : w.okIntervals);
  return w;
}

void Print(const char* what, size_t gaps, const Worst& w) {
  std::printf("%s, %zu gaps: %zu intervals without a gap, worst %.4f %% (%s), phase %.4f deg; %zu with a gap, worst %.4f %% (%s), phase %.4f deg\n",
              what, gaps, w.okIntervals, 100 * w.okValue, w.okWhere.c_str(), w.okPhase, w.gapIntervals, 100 * w.gapValue,
              w.gapWhere.c_str(), w.gapPhase);
}

TEST_F(GapBounds, TreatedGapsKeepEveryIntervalNearTheLossFreeRun) {
  const Medicion clean = Measure("clean", {}, true);
  ASSERT_FALSE(HasFailure());
  ASSERT_GE(clean.status.size(), 6u);
  ASSERT_EQ(clean.gaps, 0u);

  sim::KsnFaults forgotten;
  forgotten.forget = {2400, 3300, 3301};  // about 5 s and 7 s into the stream, 51 frames each
  sim::KsnFaults random;
  random.seed = 11;
  random.loss = 0.0005;
  random.firstFaulty = 1500;  // after the files opened
  random.lastFaulty = 4800;   // before the run ends
  for (const auto& [name, faults] : {std::pair{"forgotten", forgotten}, std::pair{"loss", random}}) {
    const Medicion lossy = Measure(name, faults, true);
    ASSERT_FALSE(lossy.status.empty()) << name;
    ASSERT_GE(lossy.gaps, 1u) << name;
    const Worst w = Compare(clean, lossy);
    Print(name, lossy.gaps, w);
    EXPECT_GE(w.gapIntervals, 1u) << name;
    EXPECT_GE(w.okIntervals, 3u) << name;
    EXPECT_LE(w.okValue, 0.001) << name << ": " << w.okWhere;
    EXPECT_LE(w.gapValue, 0.02) << name << ": " << w.gapWhere;
  }
}

// Untreated, the zero frames step every input from its bias and the readings of the
// intervals they touch are wrecked; those intervals say `gap` all the same.
TEST_F(GapBounds, UntreatedGapsAreFlaggedTheSame) {
  sim::KsnFaults forgotten;
  forgotten.forget = {2400, 3300, 3301};
  const Medicion clean = Measure("clean-untreated", {}, false);
  const Medicion treated = Measure("forgotten-treated", forgotten, true);
  const Medicion untreated = Measure("forgotten-untreated", forgotten, false);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(untreated.status, treated.status);
  const Worst w = Compare(clean, untreated);
  Print("forgotten, untreated", untreated.gaps, w);
  EXPECT_GE(w.gapIntervals, 1u);
  EXPECT_GT(w.gapValue, 0.02) << "the zero frames should show in the untreated readings";
}

}  // namespace
}  // namespace e2e

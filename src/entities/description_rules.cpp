/*
 * Checks a test description against one table of rules and words every breach as a fault. Check
 * walks that table in order and calls the function of each rule whose scope shares a bit with the
 * requested ones; the function reads the test and appends faults, each pointing back to its rule.
 * The lookups and text builders at the end read the same table, so allowed values, replacements
 * and explanations come from one place. Nothing is kept between calls. Where several rules look at
 * the same field, most leave early on input that another rule already refuses.
 */
#include "entities/description_rules.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

namespace entities {

namespace Ety = Corvel::Brantel::Analyzer::Entitys;

namespace {

// The limits the measurement model is built for.
constexpr int kMaxPuntos = 16;
constexpr int kMaxTriggers = 4;
constexpr int kMaxCanal = 16;          // input channels are numbered 1 to 16
constexpr int kMaxEntradaTrigger = 16; // the second generation's input mask holds 16 trigger inputs
constexpr int kMaxPromedios = 100;     // update intervals in a variable's window
// Revolutions a tracked order averages. Each costs 20 bytes of ring and one addition per
// revolution and variable: 1000 keeps a filter within 20 KB and a revolution's average
// within a microsecond, and still spans 10 s at 6000 rpm (the Parts set no bound, and
// 2e9 would ask for 40 GB).
constexpr int kMaxCiclos = 1000;
// This is the float nearest to 5/12, a little below it. At 24000 samples/s the limit is therefore
// about 9999.9998 Hz, and an upper edge of exactly 10000 Hz already counts as above it.
constexpr double kPasoDirecto = 0.4166666567325592;  // a low-pass above this share of its rate passes through

// %g keeps six significant digits and drops trailing zeros: 24000 stays "24000", 0.5 stays "0.5",
// and 1234567 becomes "1.23457e+06". The result is for messages and cannot be read back exactly.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The index counts from 0, as in the list itself: Entry("Puntos", 2) gives "Puntos[2]", the third
// point.
std::string Entry(const char* list, size_t i) { return std::string(list) + "[" + std::to_string(i) + "]"; }

// Joins place, found value and rule: channel 17 at the first point reads "Puntos[0].Canal: 17; a
// channel number is 1 to 16". The fault stores the rule's address, so the rule passed in must
// outlive the fault; entries of the static table do, a local copy would not. The meaning may be
// empty but not null, as its first character is read.
void Report(std::vector<Fault>& faults, const Rule& rule, const std::string& path, const std::string& detail) {
  std::string text = path + ": " + detail;
  if (rule.meaning[0] != '\0') text += "; " + std::string(rule.meaning);
  faults.push_back({path, std::move(text), &rule});
}

// Finds an object by identity, not by content: a second point with equal fields is a different
// object. The result is -1 both for a null reference and for an object outside the list, so a
// caller that words the two cases differently tests for null first. Conversely, a result of 0 or
// more proves that the reference is not null.
template <class T>
int64_t PositionOf(const std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& object) {
  if (!object) return -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == object) return static_cast<int64_t>(i);
  return -1;
}

// Calls `f(entry, path)` for every present entry of the list.
template <class T, class F>
void Each(const std::vector<std::shared_ptr<T>>& list, const char* name, F f) {
  // Empty entries are passed over but still counted, so the index in a path matches the list as
  // the user wrote it. The empty entries themselves are reported by NoEmptyEntry.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]) f(*list[i], Entry(name, i));
}

// Only a present but foreign object is a fault here. A null reference passes, because whether one
// is required depends on the kind of object holding it; the rules that require one report its
// absence themselves.
template <class T>
void Reference(const Rule& rule, std::vector<Fault>& faults, const std::string& path,
               const std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& object, const char* listName) {
  if (object && PositionOf(list, object) < 0) {
    Report(faults, rule, path, std::string("refers to an object that is not in this test's ") + listName + " list");
  }
}

bool IsTracking(const Ety::Variable& v) { return v.Tipo() == Ety::TipoDeVariable::Orden; }

// The envelope quantity counts only on an accelerometer. A waveform that asks for it on another
// sensor, or that has no point, goes through the band and low-pass rules as an ordinary one.
bool IsEnvelope(const Ety::FormaDeOnda& f) {
  return f.Punto() && f.Punto()->Sensor() == Ety::TipoDeSensor::Acelerometro &&
         f.Magnitud() == Ety::TipoDeMagnitud::Envolvente;
}

// Virtual rotation needs D = (−cos θa) sin θp − sin θa (−cos θp) away from 0, as the
// configuration forms it; opposite angles leave D at rounding level, not exactly 0.
bool RotationPossible(double own, double associated, double virtualAngle) {
  // The expression reduces to sin(associated − own), so the virtual angle changes only the
  // rounding. Sensors at 45 and 135 degrees give sin 90° = 1 and pass; 0 and 180 degrees give
  // about 1e-16, which is below the 1e-9 threshold.
  const double degrees = 3.141592653589793 / 180;
  const double thetaP = (own - virtualAngle) * degrees;
  const double thetaA = (associated - virtualAngle) * degrees;
  const double d = (-std::cos(thetaA)) * std::sin(thetaP) - std::sin(thetaA) * (-std::cos(thetaP));
  return std::fabs(d) > 1e-9;
}

// A finite double can still be too large for a float: 1e39 passes isfinite but exceeds the float
// maximum of about 3.4e38. The magnitude therefore has to be tested as well, before the value is
// narrowed.
bool FiniteFloat(double v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

// --- the test ---

// Every instrument's rates lie in 1 to 24000 samples/s, and every count derived from a
// rate in it fits its integer (ticks per sample, the tick sums of a second, an update
// interval and a recording); far below it those overflow.
bool RateAdmitted(float fs) { return fs >= 1.0F && fs <= 24000.0F; }  // NaN fails

// RateDivides and UpdateOneSample leave early on the same RateAdmitted condition, so a refused
// rate is reported once, here, and never reaches their arithmetic.
void TestRate(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  if (!RateAdmitted(e.Fs())) Report(out, r, "Fs", Number(e.Fs()) + " samples/s");
}

// A test without variables may leave the interval at 0 or below. The two rules that compute with
// the interval skip such values, so this is the one that reports them.
void UpdateInterval(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  if (!e.Variables().empty() && e.TiempoDeActualizacion() <= 0)
    Report(out, r, "TiempoDeActualizacion", std::to_string(e.TiempoDeActualizacion()) + " ms");
}

// An interval shorter than one sample is never kept: the run closes at most one
// interval per sample, so the intervals fall ever further behind their instants.
void UpdateOneSample(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  const int32_t tact = e.TiempoDeActualizacion();
  // tact × Fs >= 1000 is the same as tact >= 1000 / Fs. At 100 samples/s a sample lasts 10 ms: 9
  // ms gives 900 and is reported, 10 ms gives 1000 and passes. The product is formed in double, so
  // a long interval cannot overflow an int. Unlike its neighbours, this rule also applies to a
  // test without variables.
  if (tact <= 0 || !RateAdmitted(e.Fs()) || static_cast<double>(tact) * e.Fs() >= 1000.0) return;
  Report(out, r, "TiempoDeActualizacion",
         std::to_string(tact) + " ms is shorter than one sample at " + Number(e.Fs()) + " samples/s (" +
             Number(1000.0 / e.Fs()) + " ms)");
}

void AveragingWindow(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  const int32_t tact = e.TiempoDeActualizacion();
  // The order of the conditions matters: an interval of 0 must be ruled out before it becomes the
  // divisor. The integer division drops a started interval, so with 100 ms updates a window of
  // 10099 ms counts as 100 and passes, while 10100 ms counts as 101 and is reported.
  if (e.Variables().empty() || tact <= 0 || e.TiempoDeMedicion() / tact <= kMaxPromedios) return;
  Report(out, r, "TiempoDeMedicion",
         std::to_string(e.TiempoDeMedicion()) + " ms is " + std::to_string(e.TiempoDeMedicion() / tact) +
             " update intervals of " + std::to_string(tact) + " ms");
}

void SettlingTime(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  if (e.TiempoDeEstablecimiento() < 0)
    Report(out, r, "TiempoDeEstablecimiento", std::to_string(e.TiempoDeEstablecimiento()) + " s");
}

void RateDivides(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  // This test also keeps a rate of 0 away from the division below.
  if (!RateAdmitted(e.Fs())) return;  // refused by test-rate
  // Ticks per sample must come out whole: 8000 samples/s gives 3 and passes, 9600 gives 2.5 and is
  // reported.
  const double ticks = 24000.0 / e.Fs();
  if (ticks != std::floor(ticks)) Report(out, r, "Fs", Number(e.Fs()) + " samples/s");
}

// Needs a loop of its own because Each skips exactly the entries that are looked for here.
template <class T>
void EmptyEntries(const std::vector<std::shared_ptr<T>>& list, const char* name, const Rule& r, std::vector<Fault>& out) {
  for (size_t i = 0; i < list.size(); ++i)
    if (!list[i]) Report(out, r, Entry(name, i), "empty entry");
}

void NoEmptyEntry(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  EmptyEntries(e.Puntos(), "Puntos", r, out);
  EmptyEntries(e.Triggers(), "Triggers", r, out);
  EmptyEntries(e.FormasDeOnda(), "FormasDeOnda", r, out);
  EmptyEntries(e.Variables(), "Variables", r, out);
}

// Waveforms and variables do not count, since they only refer to points and triggers. A list
// holding nothing but an empty entry is not empty either; that case belongs to NoEmptyEntry.
void NothingToMeasure(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  if (e.Puntos().empty() && e.Triggers().empty()) Report(out, r, "Puntos", "no points and no triggers");
}

// --- points ---

void PointCount(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  if (e.Puntos().size() > static_cast<size_t>(kMaxPuntos))
    Report(out, r, "Puntos", std::to_string(e.Puntos().size()) + " points");
}

void PointChannel(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Puntos(), "Puntos", [&](const Ety::Punto& p, const std::string& path) {
    if (p.Canal() < 1 || p.Canal() > kMaxCanal) Report(out, r, path + ".Canal", std::to_string(p.Canal()));
  });
}

void ChannelTwice(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  std::map<int32_t, size_t> first;
  for (size_t i = 0; i < e.Puntos().size(); ++i) {
    if (!e.Puntos()[i]) continue;
    // emplace leaves an existing key alone, so the map keeps the first point of each channel and
    // every later one is reported against it. Channels 3, 5, 3 give "Puntos[2].Canal: channel 3 is
    // already Puntos[0]'s", and a fourth point on channel 3 would name Puntos[0] too.
    const auto [at, inserted] = first.emplace(e.Puntos()[i]->Canal(), i);
    if (!inserted) {
      Report(out, r, Entry("Puntos", i) + ".Canal",
             "channel " + std::to_string(at->first) + " is already Puntos[" + std::to_string(at->second) + "]'s");
    }
  }
}

// A point without a trigger is accepted here. It becomes a fault only when a tracked order is
// measured on it, which OrderTrigger reports.
void PointTrigger(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Puntos(), "Puntos", [&](const Ety::Punto& p, const std::string& path) {
    Reference(r, out, path + ".Trigger", e.Triggers(), p.Trigger(), "Triggers");
  });
}

void PointSensitivity(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Puntos(), "Puntos", [&](const Ety::Punto& p, const std::string& path) {
    // This sensor kind gets its scale from two voltage and value pairs, which TwoPointScale
    // checks; its sensitivity plays no part.
    if (p.Sensor() == Ety::TipoDeSensor::LinealDosPuntos) return;
    const double s = p.Sensibilidad();
    // Zero is tested first so that the reciprocal is never taken of it. A tiny sensitivity fails
    // as well: 1e-39 has the reciprocal 1e39, beyond a float. The gap multiplied by -1000 must
    // also fit a float and is reported under the same path.
    if (s == 0 || !FiniteFloat(1.0 / s) || !FiniteFloat(p.Gap() * -1000.0)) {
      Report(out, r, path + ".Sensibilidad", Number(s) + " mV per unit");
    }
  });
}

void TwoPointScale(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Puntos(), "Puntos", [&](const Ety::Punto& p, const std::string& path) {
    if (p.Sensor() != Ety::TipoDeSensor::LinealDosPuntos) return;
    // The scale is the line through two points. Equal voltages or equal values leave that line
    // without a finite slope in one direction or the other. The fault names the whole point rather
    // than one field, because any of the four may be the mistaken one.
    if (p.Tension1() == p.Tension2() || p.Valor1() == p.Valor2()) {
      Report(out, r, path, "Tension1 " + Number(p.Tension1()) + " V, Tension2 " + Number(p.Tension2()) + " V, Valor1 " +
                               Number(p.Valor1()) + ", Valor2 " + Number(p.Valor2()));
    }
  });
}

void DcWindow(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Puntos(), "Puntos", [&](const Ety::Punto& p, const std::string& path) {
    // The limits matter only while the check is switched on; with it off, reversed limits pass.
    // Equal limits are accepted.
    if (p.VdcCheck() && p.VdcLow() > p.VdcHigh()) {
      Report(out, r, path + ".VdcLow", Number(p.VdcLow()) + " V is above VdcHigh " + Number(p.VdcHigh()) + " V");
    }
  });
}

void RotationPartner(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Puntos(), "Puntos", [&](const Ety::Punto& p, const std::string& path) {
    if (!p.RotacionVirtualHabilitada()) return;
    // Reference would let a null partner pass, but here a partner is required, so both cases are
    // handled by hand. A point naming itself passes this rule and is caught by RotationAngles, as
    // its two angles are equal.
    if (!p.PuntoAsociado()) {
      Report(out, r, path + ".PuntoAsociado", "missing");
    } else if (PositionOf(e.Puntos(), p.PuntoAsociado()) < 0) {
      Report(out, r, path + ".PuntoAsociado", "refers to an object that is not in this test's Puntos list");
    }
  });
}

void RotationAngles(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Puntos(), "Puntos", [&](const Ety::Punto& p, const std::string& path) {
    const int64_t j = PositionOf(e.Puntos(), p.PuntoAsociado());
    // A missing or foreign partner gives j = -1 and is left to RotationPartner. Past this line the
    // partner is known to be non-null, which the dereference below relies on.
    if (!p.RotacionVirtualHabilitada() || j < 0) return;
    const Ety::Punto& a = *p.PuntoAsociado();
    if (!RotationPossible(p.AnguloDelSensor(), a.AnguloDelSensor(), p.AnguloVirtual())) {
      Report(out, r, path + ".AnguloDelSensor",
             Number(p.AnguloDelSensor()) + " degrees and Puntos[" + std::to_string(j) + "]'s " +
                 Number(a.AnguloDelSensor()) + " degrees are equal or opposite");
    }
  });
}

// --- triggers ---

void TriggerCount(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  if (e.Triggers().size() > static_cast<size_t>(kMaxTriggers))
    Report(out, r, "Triggers", std::to_string(e.Triggers().size()) + " triggers");
}

// Decides which number identifies the trigger: Canal for a measurement channel, TriggerIndex for
// anything else. TriggerChannel and TriggerInput test opposite answers, so one trigger is never
// reported by both, and the number not in use may hold any value.
bool FromChannel(const Ety::Trigger& t) { return t.TipoDeEnt() == Ety::TipoDeEntrada::CanalDeMedida; }

void TriggerChannel(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Triggers(), "Triggers", [&](const Ety::Trigger& t, const std::string& path) {
    if (FromChannel(t) && (t.Canal() < 1 || t.Canal() > kMaxCanal)) Report(out, r, path + ".Canal", std::to_string(t.Canal()));
  });
}

void RepairTolerance(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Triggers(), "Triggers", [&](const Ety::Trigger& t, const std::string& path) {
    // At half the period or more the windows of two expected edges would overlap.
    const float tolerancia = t.ToleranciaDeReparacion();
    // Written as a negated range so that NaN, for which every comparison is false, is reported
    // too. 0 is accepted and 50 is not, in step with the bounds given in the table.
    if (!(tolerancia >= 0 && tolerancia < 50)) Report(out, r, path + ".ToleranciaDeReparacion", Number(tolerancia) + " %");
  });
}

void TriggerInput(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Triggers(), "Triggers", [&](const Ety::Trigger& t, const std::string& path) {
    if (!FromChannel(t) && (t.TriggerIndex() < 1 || t.TriggerIndex() > kMaxEntradaTrigger))
      Report(out, r, path + ".TriggerIndex", std::to_string(t.TriggerIndex()));
  });
}

// --- waveforms ---

void WaveformPoint(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.FormasDeOnda(), "FormasDeOnda", [&](const Ety::FormaDeOnda& f, const std::string& path) {
    // A waveform cannot exist without a point, so null is a fault here, unlike in Reference.
    if (!f.Punto()) {
      Report(out, r, path + ".Punto", "missing");
    } else if (PositionOf(e.Puntos(), f.Punto()) < 0) {
      Report(out, r, path + ".Punto", "refers to an object that is not in this test's Puntos list");
    }
  });
}

void WaveformRate(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.FormasDeOnda(), "FormasDeOnda", [&](const Ety::FormaDeOnda& f, const std::string& path) {
    // The negated comparison catches NaN along with 0 and negative rates; infinity is above 0 and
    // needs the second test.
    if (!(f.Fs() > 0.0F) || !std::isfinite(f.Fs())) Report(out, r, path + ".Fs", Number(f.Fs()) + " samples/s");
  });
}

void WaveformBand(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.FormasDeOnda(), "FormasDeOnda", [&](const Ety::FormaDeOnda& f, const std::string& path) {
    // An upper edge of 0 or less means the band is open above, so there is nothing to compare.
    // Equal edges are refused, because a band from 100 to 100 Hz is empty.
    if (f.Fmax() > 0 && f.Fmin() >= f.Fmax())
      Report(out, r, path + ".Fmin", Number(f.Fmin()) + " Hz is not below Fmax " + Number(f.Fmax()) + " Hz");
  });
}

void EnvelopeBand(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.FormasDeOnda(), "FormasDeOnda", [&](const Ety::FormaDeOnda& f, const std::string& path) {
    // The envelope edges are compared only on a waveform that is processed as an envelope; on
    // others they may hold anything. As with the plain band, an upper edge of 0 leaves it open.
    if (IsEnvelope(f) && f.DemFmax() > 0 && f.DemFmin() >= f.DemFmax())
      Report(out, r, path + ".DemFmin",
             Number(f.DemFmin()) + " Hz is not below DemFmax " + Number(f.DemFmax()) + " Hz");
  });
}

void LowPassThrough(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.FormasDeOnda(), "FormasDeOnda", [&](const Ety::FormaDeOnda& f, const std::string& path) {
    // In envelope mode the carrier band is filtered at the acquisition rate.
    const bool envelope = IsEnvelope(f);
    const double rate = envelope ? e.Fs() : f.Fs();
    if (!(rate > 0)) return;
    // For example, a waveform at 6000 samples/s has a limit just below 2500 Hz. An envelope
    // waveform taken from a 24000 samples/s acquisition has its Fmax held against just below 10000
    // Hz instead.
    const double limit = static_cast<double>(static_cast<float>(rate)) * kPasoDirecto;
    if (f.Fmax() > limit) {
      Report(out, r, path + ".Fmax",
             Number(f.Fmax()) + " Hz is above " + Number(limit) + " Hz, 5/12 of the " + Number(rate) +
                 (envelope ? " samples/s acquisition rate" : " samples/s waveform rate"));
    }
    // The envelope itself runs at the waveform rate, so its upper edge is held against that rate
    // and not the acquisition rate. One envelope waveform can therefore yield two faults of this
    // rule, one for each edge.
    if (envelope && f.Fs() > 0 && f.DemFmax() > static_cast<double>(f.Fs()) * kPasoDirecto) {
      Report(out, r, path + ".DemFmax",
             Number(f.DemFmax()) + " Hz is above " + Number(static_cast<double>(f.Fs()) * kPasoDirecto) +
                 " Hz, 5/12 of the " + Number(f.Fs()) + " samples/s waveform rate");
    }
  });
}

void WaveformDecimation(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  if (!(e.Fs() > 0.0F)) return;
  Each(e.FormasDeOnda(), "FormasDeOnda", [&](const Ety::FormaDeOnda& f, const std::string& path) {
    if (!(f.Fs() > 0.0F) || !std::isfinite(f.Fs())) return;  // refused by waveform-rate
    // The quotient is truncated before it is judged: 24000 / 6000 gives 4 and 24000 / 8000 gives
    // 3. A waveform rate above the acquisition rate gives 0 and is reported.
    const auto factor = static_cast<int64_t>(static_cast<double>(e.Fs()) / f.Fs());
    // A power of two has a single bit set, so clearing its lowest set bit leaves 0: 4 & 3 = 0, but
    // 6 & 5 = 4. The lower limit of 1 must stay, because 0 would pass the bit test as well.
    const bool powerOfTwo = factor >= 1 && factor <= 256 && (factor & (factor - 1)) == 0;
    if (!powerOfTwo) {
      Report(out, r, path + ".Fs",
             Number(f.Fs()) + " samples/s is the acquisition rate " + Number(e.Fs()) + " divided by " +
                 std::to_string(factor));
    }
  });
}

// --- variables ---

void VariableReferences(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  // Null references pass whatever the kind of variable. Which of the three a kind needs is settled
  // by OrderWaveform, SpeedTrigger and LevelSource.
  Each(e.Variables(), "Variables", [&](const Ety::Variable& v, const std::string& path) {
    Reference(r, out, path + ".Fdo", e.FormasDeOnda(), v.Fdo(), "FormasDeOnda");
    Reference(r, out, path + ".Punto", e.Puntos(), v.Punto(), "Puntos");
    Reference(r, out, path + ".Trigger", e.Triggers(), v.Trigger(), "Triggers");
  });
}

void OrderCycles(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Variables(), "Variables", [&](const Ety::Variable& v, const std::string& path) {
    // Ciclos is read only for a tracked order; other kinds may carry any number in it.
    if (IsTracking(v) && (v.Ciclos() < 1 || v.Ciclos() > kMaxCiclos))
      Report(out, r, path + ".Ciclos", std::to_string(v.Ciclos()));
  });
}

void OrderNumber(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Variables(), "Variables", [&](const Ety::Variable& v, const std::string& path) {
    if (IsTracking(v) && v.Orden() < 1) Report(out, r, path + ".Orden", std::to_string(v.Orden()));
  });
}

void ExactOrder(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Variables(), "Variables", [&](const Ety::Variable& v, const std::string& path) {
    // Orders below 1 are left to OrderNumber, so one wrong order does not produce two faults.
    if (IsTracking(v) && v.SeguimientoExacto() && v.Orden() > kOrdenesExactosMax)
      Report(out, r, path + ".Orden", std::to_string(v.Orden()));
  });
}

// The option of a variable that tracks no order would be kept and never used: say so.
void ExactNotOrder(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Variables(), "Variables", [&](const Ety::Variable& v, const std::string& path) {
    if (!IsTracking(v) && v.SeguimientoExacto()) Report(out, r, path + ".SeguimientoExacto", "true");
  });
}

void OrderWaveform(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Variables(), "Variables", [&](const Ety::Variable& v, const std::string& path) {
    if (IsTracking(v) && !v.Fdo()) Report(out, r, path + ".Fdo", "missing");
  });
}

// Follows the chain from variable to waveform to point to trigger and speaks only when every link
// before the trigger is sound. A missing waveform is OrderWaveform's fault, a foreign one
// VariableReferences', and a bad point WaveformPoint's.
void OrderTrigger(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Variables(), "Variables", [&](const Ety::Variable& v, const std::string& path) {
    // Faults of the waveform itself are reported at the waveform.
    if (!IsTracking(v) || PositionOf(e.FormasDeOnda(), v.Fdo()) < 0) return;
    // The test above has shown that the waveform is in the list and so not null. Its point may
    // still be null or foreign; both give p = -1 and are skipped below.
    const int64_t p = PositionOf(e.Puntos(), v.Fdo()->Punto());
    if (p >= 0 && !e.Puntos()[static_cast<size_t>(p)]->Trigger()) {
      Report(out, r, path + ".Fdo", "the waveform's point Puntos[" + std::to_string(p) + "] has no Trigger");
    }
  });
}

void SpeedTrigger(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Variables(), "Variables", [&](const Ety::Variable& v, const std::string& path) {
    if (v.Tipo() == Ety::TipoDeVariable::Velocidad && !v.Trigger()) Report(out, r, path + ".Trigger", "missing");
  });
}

// Only the first present of Fdo, Punto and Trigger is bound, so an extra waveform or point would
// take the trigger's place and no speed would be measured. If both are set, the message names the
// Fdo.
void SpeedOnlyTrigger(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Variables(), "Variables", [&](const Ety::Variable& v, const std::string& path) {
    if (v.Tipo() == Ety::TipoDeVariable::Velocidad && (v.Fdo() || v.Punto()))
      Report(out, r, path, std::string("a speed variable takes only a Trigger, but it also names a ") +
                               (v.Fdo() ? "Fdo" : "Punto"));
  });
}

void LevelSource(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Each(e.Variables(), "Variables", [&](const Ety::Variable& v, const std::string& path) {
    switch (v.Tipo()) {
      case Ety::TipoDeVariable::Rms:
      case Ety::TipoDeVariable::Pico:
      case Ety::TipoDeVariable::PicoAPico:
      case Ety::TipoDeVariable::Media:
        // Either source will do, and both together are accepted. Kinds outside these four fall to
        // the default: orders and speeds have their own rules, and an unknown kind is reported by
        // VariableKind.
        if (!v.Fdo() && !v.Punto()) Report(out, r, path, "neither Fdo nor Punto");
        break;
      default: break;
    }
  });
}

// --- enumerations ---

constexpr AllowedValue kSensores[] = {
    {0, "Generico", "plain sensor: value = voltage / Sensibilidad"},
    {1, "Acelerometro", "accelerometer [g]"},
    {2, "Velocimetro", "velocity sensor [mm/s]"},
    {3, "Proximetro", "proximity probe [µm], displacement from Gap"},
    {4, "ProximetroInvertido", "proximity probe of inverted polarity [µm]"},
    {10, "LinealDosPuntos", "linear transducer through (Tension1, Valor1) and (Tension2, Valor2)"},
};
constexpr AllowedValue kEntradas[] = {
    {0, "EntradaDeTrigger", "a dedicated trigger input (TriggerIndex)"},
    {1, "CanalDeMedida", "a measurement channel (Canal)"},
};
// The one enumeration whose replacement for an unlisted value is not 0: the table below gives 1,
// the falling edge.
constexpr AllowedValue kFlancos[] = {
    {0, "Ascendente", "rising edge"},
    {1, "Descendente", "falling edge"},
};
constexpr AllowedValue kGrabaciones[] = {
    {0, "Flancos", "recorded as edge words"},
    {1, "Analogico", "recorded as analog samples"},
};
// The numbers are not consecutive: 1 is absent, so Magnitud 1 is reported and ListedValue turns it
// into 0. New entries must keep the existing numbers.
constexpr AllowedValue kMagnitudes[] = {
    {0, "Propia", "the point's own quantity, band-passed"},
    {2, "Velocidad", "velocity [mm/s] (accelerometers)"},
    {3, "Desplazamiento", "displacement [µm] (accelerometers, velocity sensors)"},
    {4, "Envolvente", "envelope [g] (accelerometers)"},
};
// 3 is absent and counts as unknown. This enumeration has no replacement value, so ListedValue
// returns an unknown kind unchanged, and because its rule also has the kModel scope, the kind is
// still refused there.
constexpr AllowedValue kVariables[] = {
    {0, "Rms", "RMS over the window"},
    {1, "Pico", "peak over the window"},
    {2, "PicoAPico", "mean of the per-interval peak-to-peak values"},
    {4, "Orden", "a tracked order: amplitude, phase, frequency"},
    {5, "Velocidad", "a trigger's speed [rpm]"},
    {6, "Media", "mean over the window"},
};
constexpr AllowedValue kPresentaciones[] = {
    {0, "PicoAPico", "peak-to-peak"},
    {1, "Pico", "peak"},
    {2, "Rms", "RMS"},
};

bool Listed(std::span<const AllowedValue> values, int32_t v) {
  for (const AllowedValue& a : values)
    if (a.value == v) return true;
  return false;
}

// Prints number and meaning but not the name; for the edges it gives "0 (rising edge), 1 (falling
// edge)".
std::string ValuesText(std::span<const AllowedValue> values) {
  std::string text;
  for (const AllowedValue& a : values)
    text += (text.empty() ? "" : ", ") + std::to_string(a.value) + " (" + a.meaning + ")";
  return text;
}

// Shared body of the enumeration rules. It works on the plain integer, since an enum variable can
// hold a number that has no enumerator. Report is bypassed because the rule's meaning belongs in
// the middle of the sentence: "Triggers[0].Flanco: 7 is not an edge; one of 0 (rising edge), 1
// (falling edge)". The rule must carry a value list, or every entry would be reported.
template <class T, class Get>
void Enumeration(const std::vector<std::shared_ptr<T>>& list, const char* name, const char* field, Get get,
                 const Rule& r, std::vector<Fault>& out) {
  Each(list, name, [&](const T& entry, const std::string& path) {
    const int32_t v = get(entry);
    if (Listed(r.values, v)) return;
    const std::string where = path + "." + field;
    out.push_back({where, where + ": " + std::to_string(v) + " is not " + r.meaning + "; one of " + ValuesText(r.values), &r});
  });
}

void SensorKind(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Enumeration(e.Puntos(), "Puntos", "Sensor", [](const Ety::Punto& p) { return static_cast<int32_t>(p.Sensor()); }, r, out);
}
void TriggerInputKind(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Enumeration(e.Triggers(), "Triggers", "TipoDeEnt", [](const Ety::Trigger& t) { return static_cast<int32_t>(t.TipoDeEnt()); }, r, out);
}
void TriggerEdge(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Enumeration(e.Triggers(), "Triggers", "Flanco", [](const Ety::Trigger& t) { return static_cast<int32_t>(t.Flanco()); }, r, out);
}
void TriggerRecording(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Enumeration(e.Triggers(), "Triggers", "TipoDeTrg", [](const Ety::Trigger& t) { return static_cast<int32_t>(t.TipoDeTrg()); }, r, out);
}
void WaveformMagnitude(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Enumeration(e.FormasDeOnda(), "FormasDeOnda", "Magnitud", [](const Ety::FormaDeOnda& f) { return static_cast<int32_t>(f.Magnitud()); }, r, out);
}
void VariableKind(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Enumeration(e.Variables(), "Variables", "Tipo", [](const Ety::Variable& v) { return static_cast<int32_t>(v.Tipo()); }, r, out);
}
void VariablePresentation(const Ensayo& e, const Rule& r, std::vector<Fault>& out) {
  Enumeration(e.Variables(), "Variables", "Presentacion", [](const Ety::Variable& v) { return static_cast<int32_t>(v.Presentacion()); }, r, out);
}

// Table order is the order in which faults appear. The check functions never read the bounds given
// here: bounds, wording and function state the same limit separately and must be changed together,
// as with the 16 in "at most 16". The field text is also a lookup key for AllowedValues and
// ListedValue, compared character by character, so renaming it for a rule with values breaks those
// lookups without any error.
const Rule kRules[] = {
    // The test.
    {"test-rate", "Fs", kModel, {1.0, 24000.0, true, true}, {}, {},
     "the acquisition rate must be 1 to 24000", TestRate},
    {"rate-divides", "Fs", kWarning, {}, {}, {},
     "a rate that does not divide 24000 makes every tick count truncated: times and speeds are off", RateDivides},
    {"update-interval", "TiempoDeActualizacion", kModel, {1.0, {}, true, true}, {}, {},
     "the update interval must be above 0 when there are variables", UpdateInterval},
    {"update-one-sample", "TiempoDeActualizacion", kModel, {}, {}, {},
     "an update interval lasts at least one sample (1000/Fs ms)", UpdateOneSample},
    {"averaging-window", "TiempoDeMedicion", kModel, {}, {}, {},
     "the window holds at most 100 update intervals", AveragingWindow},
    {"settling-time", "TiempoDeEstablecimiento", kModel, {0.0, {}, true, true}, {}, {},
     "the settling time cannot be negative", SettlingTime},
    {"empty-entry", "Puntos[], Triggers[], FormasDeOnda[], Variables[]", kModel, {}, {}, {},
     "every entry of a list must be an object", NoEmptyEntry},
    {"nothing-to-measure", "Puntos", kDescription, {}, {}, {},
     "a test needs a point or a trigger: there is nothing to measure or record", NothingToMeasure},
    // Points.
    {"point-count", "Puntos", kModel, {{}, double{kMaxPuntos}, true, true}, {}, {}, "at most 16", PointCount},
    {"point-channel", "Puntos[].Canal", kDescription, {1.0, double{kMaxCanal}, true, true}, {}, {},
     "a channel number is 1 to 16", PointChannel},
    {"channel-twice", "Puntos[].Canal", kDescription, {}, {}, {},
     "each point has a channel of its own", ChannelTwice},
    {"sensor-kind", "Puntos[].Sensor", kFormat, {}, kSensores, 0, "a sensor kind", SensorKind},
    {"point-trigger", "Puntos[].Trigger", kModel, {}, {}, {},
     "a reference names an object of the same test's list", PointTrigger},
    {"point-sensitivity", "Puntos[].Sensibilidad", kModel, {}, {}, {},
     "the scale would not be a finite number (a sensitivity is not 0)", PointSensitivity},
    {"two-point-scale", "Puntos[].Tension1, Tension2, Valor1, Valor2", kModel, {}, {}, {},
     "Tension1 and Tension2, and Valor1 and Valor2, must differ; the scale would not be a finite number", TwoPointScale},
    {"dc-window", "Puntos[].VdcLow", kModel, {}, {}, {},
     "the DC window's low end (VdcLow) must not lie above its high end (VdcHigh)", DcWindow},
    {"rotation-partner", "Puntos[].PuntoAsociado", kModel, {}, {}, {},
     "a point with virtual rotation needs its associated point, of the same test's list", RotationPartner},
    {"rotation-angles", "Puntos[].AnguloDelSensor", kModel, {}, {}, {},
     "no virtual rotation can be formed from them", RotationAngles},
    // Triggers.
    {"trigger-count", "Triggers", kModel, {{}, double{kMaxTriggers}, true, true}, {}, {}, "at most 4", TriggerCount},
    {"repair-tolerance", "Triggers[].ToleranciaDeReparacion", kModel, {0.0, 50.0, true, false}, {}, {},
     "0 for no repair, or above 0 and below 50 % of the period", RepairTolerance},
    {"trigger-input-kind", "Triggers[].TipoDeEnt", kFormat, {}, kEntradas, 0, "an input kind", TriggerInputKind},
    {"trigger-edge", "Triggers[].Flanco", kFormat, {}, kFlancos, 1, "an edge", TriggerEdge},
    {"trigger-recording", "Triggers[].TipoDeTrg", kFormat, {}, kGrabaciones, 0, "a way a trigger is recorded", TriggerRecording},
    {"trigger-channel", "Triggers[].Canal", kDescription, {1.0, double{kMaxCanal}, true, true}, {}, {},
     "a trigger taken from a measurement channel (TipoDeEnt 1) names a channel 1 to 16", TriggerChannel},
    {"trigger-input", "Triggers[].TriggerIndex", kDescription, {1.0, double{kMaxEntradaTrigger}, true, true}, {}, {},
     "a trigger input is numbered 1 to 16", TriggerInput},
    // Waveforms.
    {"waveform-point", "FormasDeOnda[].Punto", kModel, {}, {}, {},
     "every waveform needs a point of the same test's list", WaveformPoint},
    {"waveform-rate", "FormasDeOnda[].Fs", kModel, {0.0, {}, false, true}, {}, {},
     "a waveform rate must be a finite number above 0", WaveformRate},
    {"waveform-decimation", "FormasDeOnda[].Fs", kWarning, {}, {}, {},
     "only the acquisition rate divided by 1, 2, 4 ... 256 gives samples: this waveform stays 0", WaveformDecimation},
    {"magnitude", "FormasDeOnda[].Magnitud", kFormat, {}, kMagnitudes, 0, "a quantity of a waveform", WaveformMagnitude},
    {"waveform-band", "FormasDeOnda[].Fmin", kModel, {}, {}, {},
     "the band's lower edge must lie below its upper edge (Fmax 0 leaves the band open above)", WaveformBand},
    {"envelope-band", "FormasDeOnda[].DemFmin", kModel, {}, {}, {},
     "the envelope band's lower edge must lie below its upper edge (DemFmax 0 leaves it open above)", EnvelopeBand},
    {"low-pass-through", "FormasDeOnda[].Fmax", kWarning, {}, {}, {},
     "a low-pass above 5/12 of its rate is passed through: the band is not cut there", LowPassThrough},
    // Variables.
    {"variable-kind", "Variables[].Tipo", kFormat | kModel, {}, kVariables, {}, "a kind of variable", VariableKind},
    {"presentation", "Variables[].Presentacion", kFormat, {}, kPresentaciones, 0, "a presentation of an order", VariablePresentation},
    {"variable-references", "Variables[].Fdo, Punto, Trigger", kModel, {}, {}, {},
     "a reference names an object of the same test's list", VariableReferences},
    {"order-waveform", "Variables[].Fdo", kModel, {}, {}, {}, "a tracked order needs a waveform", OrderWaveform},
    {"order-trigger", "Variables[].Fdo", kModel, {}, {}, {}, "a tracked order needs a trigger at its waveform's point", OrderTrigger},
    {"order-cycles", "Variables[].Ciclos", kModel, {1.0, double{kMaxCiclos}, true, true}, {}, {},
     "a tracked order averages 1 to 1000 revolutions", OrderCycles},
    {"order-number", "Variables[].Orden", kModel, {1.0, {}, true, true}, {}, {}, "the order must be at least 1", OrderNumber},
    {"exact-order", "Variables[].Orden", kModel, {1.0, double{kOrdenesExactosMax}, true, true}, {}, {},
     "exact tracking (SeguimientoExacto) takes orders up to 16", ExactOrder},
    {"exact-not-order", "Variables[].SeguimientoExacto", kWarning, {}, {}, {},
     "exact tracking applies to tracked orders (Tipo 4) only: this variable is measured as without it", ExactNotOrder},
    {"speed-trigger", "Variables[].Trigger", kModel, {}, {}, {}, "a speed variable needs a trigger", SpeedTrigger},
    {"speed-only-trigger", "Variables[].Fdo, Punto", kModel, {}, {}, {},
     "only the first present of Fdo, Punto and Trigger is bound", SpeedOnlyTrigger},
    {"level-source", "Variables[].Fdo, Punto", kModel, {}, {}, {},
     "a level variable (RMS, peak, peak-to-peak, mean) needs Fdo or Punto", LevelSource},
};

}  // namespace

// Views the static table without copying it, so the span and the addresses of its rules stay valid
// while the program runs.
std::span<const Rule> Rules() { return kRules; }

// One shared bit is enough to select a rule, and a rule with two scopes still runs once per call.
// The walk does not stop at the first fault, so the user sees all of them together, in table order
// and then in list order. Scopes of 0 select nothing and give an empty result.
std::vector<Fault> Check(const Ensayo& ensayo, unsigned scopes) {
  std::vector<Fault> faults;
  for (const Rule& rule : kRules)
    if ((rule.scope & scopes) != 0) rule.check(ensayo, rule, faults);
  return faults;
}

// The field is written as in the table, with empty brackets: "Triggers[].Flanco", not
// "Triggers[0].Flanco". A field without a value list, or one that is not in the table, gives an
// empty span.
std::span<const AllowedValue> AllowedValues(const std::string& field) {
  for (const Rule& rule : kRules)
    if (!rule.values.empty() && field == rule.field) return rule.values;
  return {};
}

// Keeps a listed value and replaces any other by the rule's fallback: for "Triggers[].Flanco" 0
// stays 0 and 7 becomes 1. Without a fallback the value comes back as it was, so
// "Variables[].Tipo" with 3 gives 3. An unknown field also returns its value unchanged, so a
// misspelt name goes unnoticed.
int32_t ListedValue(const char* field, int32_t value) {
  for (const Rule& rule : kRules) {
    if (rule.values.empty() || std::strcmp(rule.field, field) != 0) continue;
    if (Listed(rule.values, value)) return value;
    return rule.otherwise.value_or(value);
  }
  return value;
}

// Words a range with its open ends: 1 to 24000 gives "1 to 24000", 0 to 50 without the upper end
// gives "0 to below 50", and a lone lower end of 0 that is not included gives "above 0". With
// neither end set the text is empty.
std::string BoundsText(const Bounds& b) {
  if (b.min && b.max)
    return (b.minIncluded ? Number(*b.min) : "above " + Number(*b.min)) + " to " +
           (b.maxIncluded ? "" : "below ") + Number(*b.max);
  if (b.min) return (b.minIncluded ? "at least " : "above ") + Number(*b.min);
  if (b.max) return (b.maxIncluded ? "at most " : "below ") + Number(*b.max);
  return "";
}

// Names the occasions on which a rule applies, in the order of this list: kFormat | kModel gives
// "loading, measuring and processing". Bits without an entry here add nothing, so a new scope
// needs a line of its own.
std::string ScopeText(unsigned scope) {
  static constexpr std::pair<unsigned, const char*> kWho[] = {
      {kFormat, "loading"},
      {kModel, "measuring and processing"},
      {kDescription, "processing and check-test"},
      {kWarning, "check-test (a warning)"},
  };
  std::string text;
  for (const auto& [bit, who] : kWho)
    if ((scope & bit) != 0) text += (text.empty() ? "" : ", ") + std::string(who);
  return text;
}

// A single fault stands alone without a heading. Two or more get "2 faults:" followed by one
// indented line each. An empty list is not treated specially and reads "0 faults:".
std::string FaultList(const std::vector<Fault>& faults) {
  if (faults.size() == 1) return faults[0].text;
  std::string text = std::to_string(faults.size()) + " faults:";
  for (const Fault& f : faults) text += "\n  " + f.text;
  return text;
}

}  // namespace entities

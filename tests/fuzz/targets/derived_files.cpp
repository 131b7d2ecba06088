// Every reader of the derived files and every extraction over them: the input fills a
// recording folder (edge words, an analog trigger's signal, a waveform, a tracked-order
// variable's values, phases and vector records) and then chooses the arguments of each
// extraction within the ranges a front end uses. Whatever the files hold, every
// operation returns a result or nothing; the sanitizers watch the rest.
#include <filesystem>
#include <string>

#include "entities/ensayo_json.h"
#include "fuzz_input.h"
#include "offline/plb_service.h"

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using Corvel::Brantel::Analyzer::Service::PLBService;
using platform::DateTime;

namespace {

// Each run rebuilds a small recording folder from the input, hands it with a freshly parsed test
// to the static extraction service, and calls one operation chosen by the input. The input is
// consumed strictly from the front: rates, files, shared arguments, operation, then that
// operation's own arguments. Adding, removing or reordering a read therefore changes what saved
// inputs mean. Results are discarded, as only a crash or a sanitizer report counts.
constexpr const char* kDescripcion = R"({
  "Fs": 24000, "TiempoDeMedicion": 100, "TiempoDeActualizacion": 100, "ProcesarTodo": true,
  "FechaInicial": "2024-03-18T09:30:00",
  "Puntos": [ { "Canal": 1, "Sensor": 1, "Sensibilidad": 100, "VdcCheck": false, "Trigger": 0 } ],
  "Triggers": [ { "TipoDeEnt": 0, "TriggerIndex": 1, "NivelDeDisparo": 50, "NivelDeHisteresis": 25,
                  "TensionMinima": 1, "TipoDeTrg": 0 },
                { "TipoDeEnt": 0, "TriggerIndex": 2, "NivelDeDisparo": 50, "NivelDeHisteresis": 25,
                  "TensionMinima": 1, "TipoDeTrg": 1 } ],
  "FormasDeOnda": [ { "Punto": 0, "Magnitud": 0, "Fs": 3000, "Fmin": 2, "Fmax": 800 } ],
  "Variables": [ { "Tipo": 4, "Fdo": 0, "Orden": 1, "Ciclos": 2, "Presentacion": 0 } ]
})";

// Both picks below use Below(5), so a change in the number of rates must be made there too.
const float kRates[] = {24000, 12000, 6000, 3000, 1000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const auto folder = fuzz::ScratchFolder() / "derivados";
  // Files of the previous input must not survive, or a failure could depend on the order of runs
  // and not repeat from its input alone.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto esy = Entitys::EnsayoFromJson(kDescripcion, "fuzz");
  esy->Fs(kRates[in.Below(5)]);
  // Gives -10 to 1989, so zero and negative intervals are tried as well.
  esy->TiempoDeActualizacion(static_cast<int32_t>(in.Below(2000)) - 10);
  // Drawn independently of the test's rate, so the waveform can be faster than the test itself,
  // such as 24000 against 1000.
  esy->FormasDeOnda()[0]->Fs(kRates[in.Below(5)]);
  PLBService::Init(esy, folder.string());

  // The files: each takes a length (in bytes) from the input, then its bytes.
  for (const char* name : {"1.tr", "2.trv", "1.wf", "1.vr", "1f.vr", "1.vc", "2.tr"}) {
    // The length is 0 to 2047, for example 5000 % 2048 = 904, cut to what the input still holds.
    // It need not be a multiple of a record, so files can end in the middle of one.
    const auto part = in.Bytes(in.Take<uint16_t>() % 2048);
    // A missing file and an empty one are different cases: a clear flag writes nothing though the
    // bytes are consumed, while a set flag with no bytes creates an empty file. Once the input
    // runs out, the flag reads as clear and the remaining files are missing.
    if (in.Flag()) fuzz::WriteFile(folder / name, part);
  }

  const DateTime inicio = esy->FechaInicial();
  // Widened to 64 bits before multiplying, since the product can exceed 32 bits. An exhausted
  // input gives the start time itself.
  const auto at = [&] { return inicio.AddTicks(static_cast<int64_t>(in.Take<int32_t>()) * 1000); };  // ±36 min
  // The description has one waveform, one variable and two triggers; fdo and var run from -1 to 1
  // and trg from -1 to 2, so values outside those lists are tried too.
  const int32_t fdo = static_cast<int32_t>(in.Below(3)) - 1, var = fdo, trg = static_cast<int32_t>(in.Below(4)) - 1;
  const int32_t ciclos = static_cast<int32_t>(in.Below(17)), promedios = static_cast<int32_t>(in.Below(9));
  const float tiempo = static_cast<float>(in.Below(10000)) / 1000.0f;  // [s]
  float xmin = 0, xmax = 0, xint = 0;
  auto pe = std::make_shared<Entitys::ProcessEvent>();

  // Cases 0 to 14 are explicit and default takes 15. A new operation needs a larger bound, which
  // also remaps the choice in saved inputs.
  switch (in.Below(16)) {
    case 0: (void)PLBService::GetFormaDeOnda(fdo, trg, ciclos, promedios, at(), xmin, xmax, xint); break;
    case 1: (void)PLBService::GetFormaDeOnda(fdo, trg, tiempo, promedios, at(), xmin, xmax); break;
    // The two times are not sorted, here or in the other calls that take a pair, so an interval
    // can end before it starts.
    case 2: (void)PLBService::GetFormaDeOnda(fdo, at(), at(), pe); break;
    case 3: (void)PLBService::GetVariable(var, trg, ciclos, promedios, at(), xmin, xmax, xint); break;
    case 4: (void)PLBService::GetVariable(var, trg, tiempo, promedios, at(), xmin, xmax); break;
    case 5: (void)PLBService::GetVariable(var, in.Flag(), at(), static_cast<int32_t>(in.Below(4097))); break;
    case 6: (void)PLBService::GetVariable(var, at(), at(), static_cast<int32_t>(in.Below(4097))); break;
    case 7: (void)PLBService::GetVariable(var, at(), at(), pe); break;
    case 8: (void)PLBService::GetFase(var, at(), at(), pe); break;
    // The second argument is any 32-bit value, negative ones included; the last runs from -1 to
    // 4096.
    case 9:
      (void)PLBService::GetFdo(fdo, in.Take<int32_t>(), static_cast<int32_t>(in.Below(4097)) - 1);
      break;
    case 10: (void)PLBService::GetTrgAnalogSignal(trg, tiempo, at(), xmin, xmax); break;
    case 11: (void)PLBService::GetTrigger(trg, static_cast<float>(in.Below(30000)), tiempo, at(), in.Flag()); break;
    case 12:
      (void)PLBService::GetTriggerRout(trg, static_cast<float>(in.Below(30000)), tiempo, at(), in.Flag());
      break;
    case 13: (void)PLBService::GetTriggerRpm(trg, static_cast<float>(in.Below(30000)), tiempo, at(), in.Flag()); break;
    case 14: {
      // The two limits are drawn separately, so the range may be reversed or empty.
      const float desde = static_cast<float>(in.Below(20000)), hasta = static_cast<float>(in.Below(20000));
      (void)PLBService::GetTiemposDeRpm(trg, desde, hasta, static_cast<int32_t>(in.Below(257)) - 1, at(), at());
      break;
    }
    default: {
      float amp = 0, fase = 0, rpm = 0;
      (void)PLBService::GetVector(var, at(), amp, fase, rpm);
      // The output vectors start empty, so any size they get comes from the call.
      std::vector<float> a, f, r;
      (void)PLBService::GetBode(a, f, r, var, at(), at(), static_cast<float>(in.Below(1000)),
                                static_cast<int32_t>(in.Below(5000)) - 1);
      break;
    }
  }
  return 0;
}

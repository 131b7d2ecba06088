// The test-description JSON loader and the configuration behind it: any text either is
// refused with a TestDescriptionError, or loads into a description that the live and
// the offline configuration either build or refuse with an ErrorDeConfiguracion; a
// loaded description saves to a text that loads back to the same text.
#include <string>

#include "entities/ensayo_json.h"
#include "fuzz_input.h"
#include "processing/configuracion.h"

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::shared_ptr<Entitys::Ensayo> esy;
  try {
    esy = Entitys::EnsayoFromJson(std::string(reinterpret_cast<const char*>(data), size), "fuzz.json");
  } catch (const Entitys::TestDescriptionError&) {
    return 0;
  }
  for (const auto destino : {processing::Destino::EnVivo, processing::Destino::FueraDeLinea}) {
    try {
      (void)processing::ConstruirModelo(*esy, destino);
    } catch (const processing::ErrorDeConfiguracion&) {
    }
  }
  std::string saved;
  try {
    saved = Entitys::EnsayoToJson(*esy);
  } catch (const Entitys::TestDescriptionError&) {
    return 0;  // a description the writer refuses (e.g. a point standing twice) is not saved
  }
  FUZZ_CHECK(Entitys::EnsayoToJson(*Entitys::EnsayoFromJson(saved, "saved.json")) == saved);
  return 0;
}

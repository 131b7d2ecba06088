// A program of another project using the installed libraries: it loads a test
// description, configures the live engine with it and reads a setting back.
// Usage: consumer DESCRIPTION.json
#include <cstdio>
#include <exception>

#include "entities/ensayo_json.h"
#include "firmware/firm_service.h"
#include "offline/plb_service.h"
#include "service/ksn_service.h"
#include "settings/settings.h"
#include "vector_service/vector_service.h"

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using Corvel::Brantel::Analyzer::Service::KSNService;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer DESCRIPTION.json\n");
    return 2;
  }
  try {
    const auto ensayo = Entitys::LoadEnsayo(argv[1]);
    KSNService::Config(ensayo);
    std::string error;
    if (!settings::SetByName("RwxPort", "6001", &error)) {
      std::fprintf(stderr, "consumer: RwxPort: %s\n", error.c_str());
      return 1;
    }
    std::printf("consumer: %zu points, %zu variables at %.0f samples/s; RwxPort %u; vector pipe %s\n",
                ensayo->Puntos().size(), ensayo->Variables().size(), static_cast<double>(ensayo->Fs()),
                static_cast<unsigned>(settings::Port(settings::Setting::RwxPort)),
                Corvel::Brantel::Vector::VectorService::PipePath().c_str());
    return ensayo->Variables().empty() ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "consumer: %s\n", e.what());
    return 1;
  }
}

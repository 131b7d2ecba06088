// A one-screen text summary of a test description: timing, then one aligned table each
// for points (P#), triggers (T#), waveforms (W#) and variables (V#), numbered by their
// 0-based positions in the lists (the numbers the JSON form's references use).
#pragma once

#include <string>

#include "entities/ensayo.h"

namespace Corvel::Brantel::Analyzer::Entitys {

std::string DescribeEnsayo(const Ensayo& ensayo);

}  // namespace Corvel::Brantel::Analyzer::Entitys

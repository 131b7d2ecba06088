// A client of the vector service: one request on a fresh connection, for programs
// that read the record (brt-analyzer vector get, tests).
#pragma once

#include <string>

#include "vector_service/vector_service.h"

namespace Corvel::Brantel::Vector {

// Asks the service at `path` for the record. It trusts only a socket of this user in
// folders no other user can change (see VectorService::Init) and a service process of
// this user, and waits at most kClientTimeOut for room in the service's queue and again
// for the reply. False with `error` naming the path and what failed.
bool RequestVectorData(const std::string& path, tagVectorData& record, std::string& error);

inline constexpr int kClientTimeOut = 3000;  // [ms]

}  // namespace Corvel::Brantel::Vector

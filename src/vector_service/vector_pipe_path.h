// Internal to the vector service: the folder of the default socket path.
#pragma once

#include <string>

namespace Corvel::Brantel::Vector {

// When `socketPath` lies in the /tmp fallback folder, creates that folder owner-only
// or checks that the existing one is a private folder of this user. False with `error`.
bool EnsurePrivateFolderFor(const std::string& socketPath, std::string* error);

}  // namespace Corvel::Brantel::Vector

// The failure of a plot or an export: what went wrong and with which file.
#pragma once

#include <stdexcept>

namespace output {

class ErrorDeSalida : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace output

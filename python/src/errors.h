// The failures the module reports to Python. Each carries the text that says what went
// wrong and where (file, field, list position), and becomes an exception of the brt
// package: brt.Error and its kinds below (module.cpp creates them).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace brtpy {

enum class ErrorKind {
  Recording,    // RecordingError: a raw file or recording folder cannot be used
  Description,  // TestDescriptionError (also a ValueError): a description is faulty
  Process,      // ProcessError: offline processing did not finish
  NoResult,     // NoResultError (also a LookupError): an extraction has no result
  ReaderBusy,   // ReaderBusyError: the process's one recording reader is in use
  Connect,      // ConnectError: a live run could not connect
  Run,          // RunError: a live run ended by a failure
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& what, std::vector<std::string> faults = {}, std::string result = {})
      : std::runtime_error(what), kind_(kind), faults_(std::move(faults)), result_(std::move(result)) {}

  ErrorKind Kind() const { return kind_; }
  // Description: every fault on its own, each starting with where it is.
  const std::vector<std::string>& Faults() const { return faults_; }
  // Process: the library's result name (ErrorCfg, FileRead, Cancelado …).
  const std::string& Result() const { return result_; }

 private:
  ErrorKind kind_;
  std::vector<std::string> faults_;
  std::string result_;
};

}  // namespace brtpy

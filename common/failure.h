#pragma once
// The error a handler raises where a check fails; the dispatcher turns it into
// the failure envelope with its code and message.

#include <stdexcept>
#include <string>

namespace kelvo {

struct Failure : std::runtime_error {
  Failure(std::string failureCode, const std::string& failureMessage)
      : std::runtime_error(failureMessage), code(std::move(failureCode)) {}
  std::string code;
  std::string message() const { return what(); }
};

}  // namespace kelvo

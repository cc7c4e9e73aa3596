#pragma once
// How an input/output step of the bridge ended: with what it was asked for,
// at a clean end of the stream, or with an error whose text the bridge prints
// when it exits.

#include <string>

namespace kelvo::bridge {

struct Outcome {
  enum class Kind { done, end, error };
  Kind kind = Kind::done;
  std::string error;

  static Outcome done() { return {}; }
  static Outcome end() { return {Kind::end, {}}; }
  static Outcome failed(std::string text) { return {Kind::error, std::move(text)}; }
  bool ok() const { return kind == Kind::done; }
};

}  // namespace kelvo::bridge

#pragma once
// The handshake with the desktop app: each side proves it holds the token
// without sending it. The bridge says hello with a fresh nonce, checks the
// app's proof over that nonce, and only then sends its own proof over the
// app's nonce. Both proofs also cover the calling browser origin.
// Thread contract: one thread.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "native-host/line_reader.h"
#include "native-host/outcome.h"

namespace kelvo::bridge {

// Role labels and separator of the proofs, shared with the desktop app
// (docs/native-host.md): the app proves "app|" + bridge nonce + "|" + origin,
// the bridge "host|" + app nonce + "|" + origin.
inline constexpr std::string_view appRole = "app|";
inline constexpr std::string_view hostRole = "host|";
inline constexpr std::string_view proofSeparator = "|";

// 16 bytes from the system's cryptographic random source, as 32 hexadecimal digits.
std::string nonce();
// HMAC-SHA256 of `text` under `key`, as 64 lower-case hexadecimal digits.
std::string mac(std::string_view key, std::string_view text);

// One compact JSON line, keys sorted, in one write.
Outcome writeLine(int connection, const nlohmann::json& object);

// The record read from one line of the app; keys match in any case, missing
// ones stay empty.
struct AppReply {
  std::string type, proof, nonce, code;
};
// Reads one handshake line within the reply time limit.
Outcome readLine(LineReader& reader, AppReply& target);

struct HandshakeResult {
  std::string code;  // empty on success, else what the browser is told
  std::string error;
};
HandshakeResult handshake(int connection, LineReader& reader, std::string_view token, std::string_view origin);

}  // namespace kelvo::bridge

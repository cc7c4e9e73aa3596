/*
 * Runs the bridge's side of the mutual proof as an exchange of four JSON lines: hello out, hello
 * in, proof out, verdict in. The handshake function drives it, building proofs with nonce and mac
 * and moving lines with writeLine and readLine, which fills an AppReply through decode. A failed
 * step comes up as an Outcome and turns into a HandshakeResult with a non-empty code, which ends
 * the exchange there.
 */
#include "native-host/handshake.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include "native-host/framing.h"

namespace kelvo::bridge {
namespace {

// How long the bridge waits for each reply of the app.
constexpr auto replyTimeLimit = std::chrono::seconds(10);
// Handshake lines are small; anything longer is not the app.
constexpr std::size_t maxHandshakeLine = 4096;
constexpr std::size_t nonceBytes = 16;
// An app nonce shorter than this is too weak to prove anything.
constexpr std::size_t minAppNonce = 16;

// The high half of a byte comes first and zeros are kept, so 0x0A becomes "0a" and n bytes give 2n
// digits.
std::string hexadecimal(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0xF]);
  }
  return text;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how much of
// a proof matched. The sizes are compared first because it reads expected.size() bytes from both.
bool sameProof(const std::string& expected, const std::string& given) {
  return expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, which a plain char can hold, hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Fills the record's fields from the object's members whose names match in
// any case; a later match wins. A member of the wrong type is an error.
Outcome decode(std::string_view line, AppReply& target) {
  // The ordered type keeps members as they were sent, which the later-match rule depends on:
  // {"type":"a","Type":"b"} gives "b". With exceptions off, bad text comes back as a discarded
  // value.
  auto document = nlohmann::ordered_json::parse(line, nullptr, false);
  if (document.is_discarded()) return Outcome::failed("handshake reply is not JSON");
  if (document.is_null()) return Outcome::done();
  if (!document.is_object()) return Outcome::failed("handshake reply is not an object");
  std::pair<const char*, std::string*> fields[] = {
      {"type", &target.type}, {"proof", &target.proof}, {"nonce", &target.nonce}, {"code", &target.code}};
  for (const auto& [key, value] : document.items()) {
    for (auto& [name, field] : fields) {
      // A null member counts as absent and leaves an earlier match in place.
      if (!equalIgnoringCase(key, name) || value.is_null()) continue;
      if (!value.is_string()) return Outcome::failed("handshake reply has a " + std::string(name) + " that is not text");
      *field = value.get<std::string>();
    }
  }
  return Outcome::done();
}

HandshakeResult refusal(const std::string& code) {
  return {code.empty() ? "REFUSED" : code, "refused by the app: " + code};
}

}  // namespace

std::string nonce() {
  std::array<unsigned char, nonceBytes> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    // getrandom may be interrupted or deliver fewer bytes than asked, so each round continues
    // behind the bytes already there.
    ssize_t count = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) std::abort();  // no randomness: proving anything would be unsafe
    got += static_cast<std::size_t>(count);
  }
  return hexadecimal(bytes.data(), bytes.size());
}

std::string mac(std::string_view key, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), digest, &length);
  return hexadecimal(digest, length);
}

Outcome writeLine(int connection, const nlohmann::json& object) {
  // dump escapes newlines inside strings, so the one added here is the only one in the line.
  Outcome written = writeAll(connection, object.dump() + "\n");
  return written.ok() ? written : Outcome::failed("cannot write to the app: " + written.error);
}

Outcome readLine(LineReader& reader, AppReply& target) {
  // The limit starts anew with each call, so the two replies may take up to 10 seconds each.
  Outcome read = reader.readLine(lineBufferBytes, std::chrono::steady_clock::now() + replyTimeLimit,
                                 "handshake timed out");
  // LineReader also accepts a last line without a newline; here that is a message cut short, so it
  // is not decoded.
  if (read.kind == Outcome::Kind::end || (read.ok() && !reader.lineTerminated())) {
    return Outcome::failed("the app closed the connection");
  }
  if (!read.ok()) return read;
  if (reader.line().size() + 1 > maxHandshakeLine) return Outcome::failed("handshake line too long");
  return decode(reader.line(), target);
}

HandshakeResult handshake(int connection, LineReader& reader, std::string_view token, std::string_view origin) {
  const std::string hostNonce = nonce();
  Outcome sent = writeLine(connection, {{"type", "host-hello"}, {"nonce", hostNonce}, {"origin", origin}});
  if (!sent.ok()) return {"APP_NOT_RUNNING", sent.error};

  AppReply hello;
  if (Outcome read = readLine(reader, hello); !read.ok()) return {"APP_NOT_RUNNING", read.error};
  if (hello.type == "refused") return refusal(hello.code);

  // The role label in front keeps the two proofs distinct, so one side's proof cannot be returned
  // as the other's.
  std::string expected = mac(token, std::string(appRole) + hostNonce + std::string(proofSeparator) + std::string(origin));
  // These checks must come before the bridge's own proof is computed and sent. A JSON null decodes
  // to an empty type and ends here too.
  if (hello.type != "app-hello" || hello.nonce.size() < minAppNonce || !sameProof(expected, hello.proof)) {
    return {"NOT_KELVO", "the other side is not the Kelvo app"};
  }

  std::string proof = mac(token, std::string(hostRole) + hello.nonce + std::string(proofSeparator) + std::string(origin));
  sent = writeLine(connection, {{"type", "host-proof"}, {"proof", proof}});
  if (!sent.ok()) return {"APP_NOT_RUNNING", sent.error};

  AppReply verdict;
  if (Outcome read = readLine(reader, verdict); !read.ok()) return {"APP_NOT_RUNNING", read.error};
  if (verdict.type == "ready") return {};
  return refusal(verdict.code);
}

}  // namespace kelvo::bridge

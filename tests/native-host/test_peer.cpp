// kelvo-test-peer: a deliberately simple stand-in for the desktop app's side
// of the bridge socket. It listens, plays the app's half of the handshake
// (or misbehaves as told), then records what the bridge relays and sends what
// it is given.
//
//   kelvo-test-peer --socket PATH --token TOKEN [options]
//     --mode M        ok (default), refuse, refuse-after-proof, wrong-proof,
//                     upper-proof, short-nonce, silent, upper-keys,
//                     close-on-accept, close-after-hello, close-after-proof,
//                     not-json, pad-hello
//     --code C        the code of a refusal (none when absent)
//     --pad N         with pad-hello: make the app-hello line N bytes, newline included
//     --split         write every handshake reply one byte at a time
//     --send FILE     after "ready", send these bytes as they are
//     --early         send them in the same write as "ready"
//     --close         close the connection after sending
//     --echo          answer every relayed line with itself; a line holding
//                     "big":true is answered with a 1.5 MiB line carrying its id
//     --record FILE   append every byte relayed after "ready"
//     --log FILE      write the handshake lines the bridge sent, one per line
// It prints "listening" on standard output once the socket accepts.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

std::map<std::string, std::string> options;
std::string pending;  // bytes read from the bridge but not used yet

bool has(const std::string& name) { return options.count(name) != 0; }
std::string option(const std::string& name) { return has(name) ? options[name] : ""; }

std::string hmacHex(const std::string& key, const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), digest, &length);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

void send(int fd, const std::string& bytes, bool split) {
  if (!split) {
    for (std::size_t at = 0; at < bytes.size();) {
      ssize_t count = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (count <= 0) std::exit(0);
      at += static_cast<std::size_t>(count);
    }
    return;
  }
  for (char byte : bytes) {
    if (::write(fd, &byte, 1) != 1) std::exit(0);
    ::usleep(200);
  }
}

// One line from the bridge, without its newline; exits quietly when it closes.
std::string receiveLine(int fd) {
  for (;;) {
    auto end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (has("log")) std::ofstream(option("log"), std::ios::app) << line << "\n";
      return line;
    }
    char chunk[65536];
    ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count <= 0) std::exit(0);
    pending.append(chunk, static_cast<std::size_t>(count));
  }
}

void finish(int fd) {
  ::close(fd);
  std::exit(0);
}

std::string appHello(const std::string& mode, const std::string& proof, const std::string& nonce) {
  if (mode == "not-json") return "this is not json\n";
  Json hello = mode == "upper-keys" ? Json{{"TYPE", "app-hello"}, {"Proof", proof}, {"nOnce", nonce}}
                                    : Json{{"type", "app-hello"}, {"proof", proof}, {"nonce", nonce}};
  std::string line = hello.dump();
  if (mode == "pad-hello") {
    std::size_t wanted = std::stoul(option("pad"));
    hello["pad"] = "";
    line = hello.dump();
    hello["pad"] = std::string(wanted - 1 - line.size(), 'p');
    line = hello.dump();
  }
  return line + "\n";
}

void record(const std::string& bytes) {
  if (has("record") && !bytes.empty()) std::ofstream(option("record"), std::ios::app | std::ios::binary) << bytes;
}

void relay(int fd) {
  std::string toSend;
  if (has("send")) {
    std::ifstream file(option("send"), std::ios::binary);
    toSend.assign(std::istreambuf_iterator<char>(file), {});
  }
  if (!has("early")) send(fd, toSend, false);
  if (has("close")) finish(fd);
  record(pending);
  for (;;) {
    if (has("echo")) {
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        std::string line = pending.substr(0, end);
        Json message = line.find("\"big\"") == std::string::npos ? Json() : Json::parse(line, nullptr, false);
        if (message.is_object() && message.value("big", false)) {
          line = Json{{"id", message["id"]}, {"pad", std::string(1536 * 1024, 'b')}}.dump();
        }
        send(fd, line + "\n", false);
      }
    } else {
      pending.clear();
    }
    char chunk[65536];
    ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count <= 0) finish(fd);
    std::string bytes(chunk, static_cast<std::size_t>(count));
    record(bytes);
    pending += bytes;
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name.rfind("--", 0) != 0) return 2;
    bool valued = i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0;
    options[name.substr(2)] = valued ? argv[++i] : "";
  }
  const std::string mode = has("mode") ? option("mode") : "ok";
  const std::string token = option("token");
  const bool split = has("split");

  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, option("socket").c_str(), sizeof address.sun_path - 1);
  ::unlink(address.sun_path);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0) {
    std::perror("kelvo-test-peer");
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  int fd = ::accept(listener, nullptr, nullptr);
  if (mode == "close-on-accept") finish(fd);

  Json hello = Json::parse(receiveLine(fd));
  const std::string hostNonce = hello["nonce"], origin = hello["origin"];
  if (mode == "silent") {
    for (char byte; ::read(fd, &byte, 1) > 0;) {
    }
    finish(fd);
  }
  if (mode == "close-after-hello") finish(fd);
  Json refusal = {{"type", "refused"}};
  if (has("code")) refusal["code"] = option("code");
  if (mode == "refuse") {
    send(fd, refusal.dump() + "\n", split);
    finish(fd);
  }

  std::string proof = hmacHex(mode == "wrong-proof" ? token + "x" : token, "app|" + hostNonce + "|" + origin);
  if (mode == "upper-proof") {
    for (char& c : proof) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const std::string appNonce = mode == "short-nonce" ? "0123456789abcde" : "peer-nonce-0123456789";
  send(fd, appHello(mode, proof, appNonce), split);

  Json hostProof = Json::parse(receiveLine(fd));
  if (mode == "close-after-proof") finish(fd);
  if (hostProof["proof"] != hmacHex(token, "host|" + appNonce + "|" + origin)) {
    send(fd, R"({"code":"BAD_PROOF","type":"refused"})" "\n", split);
    finish(fd);
  }
  if (mode == "refuse-after-proof") {
    Json denied = {{"type", "denied"}};
    if (has("code")) denied["code"] = option("code");
    send(fd, denied.dump() + "\n", split);
    finish(fd);
  }
  std::string ready = mode == "upper-keys" ? R"({"Type":"ready"})" "\n" : R"({"type":"ready"})" "\n";
  if (has("early")) {
    std::ifstream file(option("send"), std::ios::binary);
    ready += std::string(std::istreambuf_iterator<char>(file), {});
  }
  send(fd, ready, split);
  relay(fd);
}

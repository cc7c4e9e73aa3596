/*
 * Turns a requirement text into a callable test in two passes: the text is split into tokens, then
 * a recursive-descent parser consumes them and builds nested closures over the signing facts. Each
 * grammar level calls the next tighter one, so `!` binds tighter than `and`, and `and` tighter
 * than `or`. A SyntaxError from either pass is caught at the entry point and becomes an empty
 * result.
 */
#include "computer/platform/sim/requirement_language.h"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace kelvo::platform {
namespace {

struct Token {
  enum class Kind { word, quoted, symbol, end } kind;
  std::string text;
};

struct SyntaxError : std::runtime_error {
  SyntaxError() : std::runtime_error("requirement does not compile") {}
};

// Bytes from 0x80 up count as word bytes, so UTF-8 text may stand unquoted; the dot keeps
// `subject.OU` one token.
bool isWordByte(char byte) {
  return std::isalnum(static_cast<unsigned char>(byte)) != 0 || byte == '.' || byte == '_' || byte == '-' ||
         static_cast<unsigned char>(byte) >= 0x80;
}

std::vector<Token> tokens(std::string_view text) {
  std::vector<Token> result;
  std::size_t at = 0;
  while (at < text.size()) {
    char byte = text[at];
    if (std::isspace(static_cast<unsigned char>(byte))) {
      ++at;
    } else if (std::string_view("()[]=!").find(byte) != std::string_view::npos) {
      result.push_back({Token::Kind::symbol, std::string(1, byte)});
      ++at;
    } else if (byte == '"') {
      std::string quoted;
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        // A backslash takes the next byte literally, so an escaped quote does not end the string.
        // A backslash as the last byte moves `at` to the end, which is then rejected as
        // unterminated.
        if (text[at] == '\\' && ++at == text.size()) break;
        quoted.push_back(text[at]);
      }
      if (at >= text.size()) throw SyntaxError();  // unterminated string
      ++at;
      result.push_back({Token::Kind::quoted, quoted});
    } else if (isWordByte(byte)) {
      std::size_t start = at;
      while (at < text.size() && isWordByte(text[at])) ++at;
      result.push_back({Token::Kind::word, std::string(text.substr(start, at - start))});
    } else {
      throw SyntaxError();
    }
  }
  // The end token keeps `peek` inside the vector: no `accept` matches it, so the parser cannot
  // step past it.
  result.push_back({Token::Kind::end, ""});
  return result;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> input) : tokens_(std::move(input)) {}

  RequirementTest requirement() {
    RequirementTest test = anyOf();
    if (peek().kind != Token::Kind::end) throw SyntaxError();
    return test;
  }

 private:
  const Token& peek() const { return tokens_[at_]; }
  bool accept(std::string_view text) {
    // Quoted tokens are excluded so that a quoted "or" stays a value and is not taken for the
    // operator.
    if (peek().kind == Token::Kind::end || peek().kind == Token::Kind::quoted || peek().text != text) return false;
    ++at_;
    return true;
  }
  void expect(std::string_view text) {
    if (!accept(text)) throw SyntaxError();
  }

  RequirementTest anyOf() {
    RequirementTest left = allOf();
    while (accept("or")) {
      // The closure copies the old `left` before the assignment replaces it, so `a or b or c`
      // becomes `(a or b) or c`.
      left = [left, right = allOf()](const SigningFacts& facts) { return left(facts) || right(facts); };
    }
    return left;
  }

  RequirementTest allOf() {
    RequirementTest left = single();
    while (accept("and")) {
      left = [left, right = single()](const SigningFacts& facts) { return left(facts) && right(facts); };
    }
    return left;
  }

  RequirementTest single() {
    if (accept("!")) {
      return [inner = single()](const SigningFacts& facts) { return !inner(facts); };
    }
    if (accept("(")) {
      RequirementTest inner = anyOf();
      expect(")");
      return inner;
    }
    if (accept("anchor")) return anchor();
    if (accept("certificate")) return certificate();
    throw SyntaxError();
  }

  RequirementTest anchor() {
    expect("apple");
    if (accept("generic")) {
      // The generic form is the wider one: it holds for both `appleGeneric` and `apple`, while the
      // plain form below needs exactly `apple`.
      return [](const SigningFacts& facts) { return facts.anchor != SigningFacts::Anchor::none; };
    }
    return [](const SigningFacts& facts) { return facts.anchor == SigningFacts::Anchor::apple; };
  }

  RequirementTest certificate() {
    expect("leaf");
    expect("[");
    expect("subject.OU");
    expect("]");
    expect("=");
    if (peek().kind != Token::Kind::word && peek().kind != Token::Kind::quoted) throw SyntaxError();
    std::string wanted = tokens_[at_++].text;
    // A missing organization equals no text, so the test is false for code without one.
    return [wanted](const SigningFacts& facts) { return facts.leafOrganization == wanted; };
  }

  std::vector<Token> tokens_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<RequirementTest> compileRequirement(std::string_view text) {
  try {
    return Parser(tokens(text)).requirement();
  } catch (const SyntaxError&) {
    return std::nullopt;
  }
}

}  // namespace kelvo::platform

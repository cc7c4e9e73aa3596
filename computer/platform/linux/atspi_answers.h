#pragma once
// Readers of the answers apps give to AT-SPI questions. Answers come from
// other programs and are trusted in nothing but being well-formed D-Bus
// (libdbus checks that): each reader stores what it read, and stores nothing
// from an answer of another shape.
// Thread contract: pure functions over the answer they are given.

#include <dbus/dbus.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "computer/platform/geometry.h"

namespace kelvo::platform {

// An object of an app: its connection's name on the bus and its path.
struct ObjectReference {
  std::string busName;
  std::string path;
};

// Reads an answer's arguments, positioned at the first one (at the value, for a property).
using AnswerReader = std::function<void(DBusMessageIter& arguments)>;

// What an element's extents say: its frame, or nothing (no extents, or out of view).
using Extents = std::optional<Rect>;
Extents extentsFrom(int x, int y, int width, int height);

// Basic answers.
AnswerReader readInto(std::optional<std::string>& text);
AnswerReader readInto(std::optional<std::int32_t>& number);
AnswerReader readInto(std::optional<std::uint32_t>& number);
AnswerReader readInto(std::optional<double>& number);
// An array of strings (an object's interfaces).
AnswerReader readInto(std::optional<std::vector<std::string>>& texts);
// An array of 32-bit words (an object's states, as a bit set).
AnswerReader readStates(std::optional<std::uint64_t>& bits);
// A text of which the first `most` characters are kept, as asking for a range of them gives it.
AnswerReader readFirstCharacters(std::optional<std::string>& text, int most);
// Four integers in a structure: a frame.
AnswerReader readExtents(Extents& extents);
// A relation set: the first target of its "labelled by" relation; read, with no target, when there is none.
AnswerReader readLabelledBy(std::optional<std::optional<ObjectReference>>& target);

}  // namespace kelvo::platform

// Answers other apps give to AT-SPI questions, as whole D-Bus messages: every
// reader of answers runs over the message's arguments, and over a variant's
// value as property answers come. An app may answer anything well-formed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <dbus/dbus.h>

#include "computer/platform/linux/atspi_answers.h"

namespace {

using namespace kelvo::platform;

void readEverything(DBusMessageIter arguments) {
  std::optional<std::string> text;
  std::optional<std::int32_t> signedNumber;
  std::optional<std::uint32_t> unsignedNumber;
  std::optional<double> number;
  std::optional<std::vector<std::string>> texts;
  std::optional<std::uint64_t> states;
  Extents extents;
  std::optional<std::optional<ObjectReference>> label;
  const AnswerReader readers[] = {readInto(text),     readInto(signedNumber), readInto(unsignedNumber),
                                  readInto(number),   readInto(texts),        readStates(states),
                                  readFirstCharacters(text, 3),               readExtents(extents),
                                  readLabelledBy(label)};
  for (const AnswerReader& read : readers) {
    DBusMessageIter copy = arguments;
    read(copy);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* message = dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &error);
  dbus_error_free(&error);
  if (message == nullptr) return 0;
  DBusMessageIter arguments;
  if (dbus_message_iter_init(message, &arguments)) {
    readEverything(arguments);
    if (dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_VARIANT) {
      DBusMessageIter value;
      dbus_message_iter_recurse(&arguments, &value);
      readEverything(value);
    }
  }
  dbus_message_unref(message);
  return 0;
}

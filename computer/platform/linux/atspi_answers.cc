#include "computer/platform/linux/atspi_answers.h"

#include <atspi/atspi.h>
#include <glib.h>

#include <climits>
#include <string_view>
#include <utility>

namespace kelvo::platform {
namespace {

template <typename T, int type>
AnswerReader basicInto(std::optional<T>& value) {
  return [&value](DBusMessageIter& arguments) {
    if (dbus_message_iter_get_arg_type(&arguments) != type) return;
    T read{};
    dbus_message_iter_get_basic(&arguments, &read);
    value = read;
  };
}

}  // namespace

Extents extentsFrom(int x, int y, int width, int height) {
  if (x == INT_MIN || y == INT_MIN || width < 0 || height < 0) return std::nullopt;  // large lists' rows out of view
  return Rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width), static_cast<double>(height)};
}

AnswerReader readInto(std::optional<std::string>& text) {
  return [&text](DBusMessageIter& arguments) {
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRING) return;
    const char* read = nullptr;
    dbus_message_iter_get_basic(&arguments, &read);
    text = read ? read : "";
  };
}

AnswerReader readInto(std::optional<std::int32_t>& number) { return basicInto<std::int32_t, DBUS_TYPE_INT32>(number); }

AnswerReader readInto(std::optional<std::uint32_t>& number) {
  return basicInto<std::uint32_t, DBUS_TYPE_UINT32>(number);
}

AnswerReader readInto(std::optional<double>& number) { return basicInto<double, DBUS_TYPE_DOUBLE>(number); }

AnswerReader readInto(std::optional<std::vector<std::string>>& texts) {
  return [&texts](DBusMessageIter& arguments) {
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&arguments) != DBUS_TYPE_STRING) {
      return;
    }
    DBusMessageIter item;
    dbus_message_iter_recurse(&arguments, &item);
    std::vector<std::string> read;
    for (; dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING; dbus_message_iter_next(&item)) {
      const char* text = nullptr;
      dbus_message_iter_get_basic(&item, &text);
      read.emplace_back(text ? text : "");
    }
    texts = std::move(read);
  };
}

AnswerReader readStates(std::optional<std::uint64_t>& bits) {
  return [&bits](DBusMessageIter& arguments) {
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&arguments) != DBUS_TYPE_UINT32) {
      return;
    }
    DBusMessageIter word;
    dbus_message_iter_recurse(&arguments, &word);
    std::uint64_t read = 0;
    for (int shift = 0; shift < 64 && dbus_message_iter_get_arg_type(&word) == DBUS_TYPE_UINT32;
         shift += 32, dbus_message_iter_next(&word)) {
      dbus_uint32_t value = 0;
      dbus_message_iter_get_basic(&word, &value);
      read |= static_cast<std::uint64_t>(value) << shift;
    }
    bits = read;
  };
}

AnswerReader readFirstCharacters(std::optional<std::string>& text, int most) {
  return [&text, most](DBusMessageIter& arguments) {
    readInto(text)(arguments);
    if (text && g_utf8_strlen(text->c_str(), static_cast<gssize>(text->size())) > most) {
      text->resize(static_cast<std::size_t>(g_utf8_offset_to_pointer(text->c_str(), most) - text->c_str()));
    }
  };
}

AnswerReader readExtents(Extents& extents) {
  return [&extents](DBusMessageIter& arguments) {
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRUCT) return;
    DBusMessageIter rect;
    dbus_message_iter_recurse(&arguments, &rect);
    dbus_int32_t values[4];
    for (dbus_int32_t& value : values) {
      if (dbus_message_iter_get_arg_type(&rect) != DBUS_TYPE_INT32) return;
      dbus_message_iter_get_basic(&rect, &value);
      dbus_message_iter_next(&rect);
    }
    extents = extentsFrom(values[0], values[1], values[2], values[3]);
  };
}

AnswerReader readLabelledBy(std::optional<std::optional<ObjectReference>>& target) {
  return [&target](DBusMessageIter& arguments) {
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY) return;
    target.emplace();
    DBusMessageIter relation;
    for (dbus_message_iter_recurse(&arguments, &relation); dbus_message_iter_get_arg_type(&relation) == DBUS_TYPE_STRUCT;
         dbus_message_iter_next(&relation)) {
      DBusMessageIter field, targets, reference;
      dbus_message_iter_recurse(&relation, &field);
      dbus_uint32_t relationType = 0;
      if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_UINT32) return;
      dbus_message_iter_get_basic(&field, &relationType);
      if (relationType != ATSPI_RELATION_LABELLED_BY || !dbus_message_iter_next(&field) ||
          dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_ARRAY) {
        continue;
      }
      dbus_message_iter_recurse(&field, &targets);
      if (dbus_message_iter_get_arg_type(&targets) != DBUS_TYPE_STRUCT) continue;
      dbus_message_iter_recurse(&targets, &reference);
      const char* parts[2] = {nullptr, nullptr};
      for (const char*& part : parts) {
        int type = dbus_message_iter_get_arg_type(&reference);
        if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return;
        dbus_message_iter_get_basic(&reference, &part);
        dbus_message_iter_next(&reference);
      }
      target = ObjectReference{parts[0], parts[1]};
      return;
    }
  };
}

}  // namespace kelvo::platform

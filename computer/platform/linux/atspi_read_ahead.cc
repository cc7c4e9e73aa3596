#include "computer/platform/linux/atspi_read_ahead.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "computer/platform/linux/atspi_calls.h"
#include "computer/platform/linux/atspi_element.h"

namespace kelvo::platform {
namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* textInterface = "org.a11y.atspi.Text";
constexpr const char* valueInterface = "org.a11y.atspi.Value";
constexpr const char* componentInterface = "org.a11y.atspi.Component";

// One element's reading, across the rounds.
struct Reading {
  const AtspiElement* atspi;
  FactsReadAhead* facts;
  bool kept;  // libatspi keeps its role and interfaces, and answers them itself
  std::optional<std::uint32_t> role;
  std::optional<std::int32_t> characters;
  ReadAhead<ObjectReference> labelledBy;
};

// Whether libatspi answers the element's role and interfaces without asking its app.
bool keptByLibrary(AtspiAccessible* object) {
  constexpr unsigned kept = ATSPI_CACHE_ROLE | ATSPI_CACHE_INTERFACES;
  return (object->cached_properties & kept) == kept &&
         !(object->states && atspi_state_set_contains(object->states, ATSPI_STATE_TRANSIENT));
}

// In the apps' terms: libatspi names them without their common prefix.
std::vector<std::string> keptInterfaces(AtspiAccessible* object) {
  std::vector<std::string> names;
  GArray* kept = atspi_accessible_get_interfaces(object);
  if (kept == nullptr) return names;
  for (guint i = 0; i < kept->len; ++i) names.push_back(std::string("org.a11y.atspi.") + g_array_index(kept, gchar*, i));
  g_array_free(kept, TRUE);
  return names;
}

bool implements(const Reading& reading, std::string_view interface) {
  const std::optional<std::vector<std::string>>& interfaces = reading.facts->interfaces;
  return interfaces && std::ranges::find(*interfaces, interface) != interfaces->end();
}

std::string_view nameOf(const Reading& reading) {
  const ReadAhead<std::string>& name = reading.facts->name;
  return name && *name ? std::string_view(**name) : std::string_view();
}

ArgumentWriter words(std::uint32_t first) {
  return [first](DBusMessageIter& arguments) {
    dbus_uint32_t value = first;
    return dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &value) != FALSE;
  };
}

ArgumentWriter range(std::int32_t start, std::int32_t end) {
  return [start, end](DBusMessageIter& arguments) {
    dbus_int32_t from = start, to = end;
    return dbus_message_iter_append_basic(&arguments, DBUS_TYPE_INT32, &from) &&
           dbus_message_iter_append_basic(&arguments, DBUS_TYPE_INT32, &to);
  };
}

// Round one: what they are (what libatspi keeps of them aside) and what they say of themselves now.
void askWhatTheyAre(std::vector<Reading>& readings, PipelinedCalls& calls) {
  for (Reading& reading : readings) {
    AtspiAccessible* object = reading.atspi->object;
    FactsReadAhead& facts = *reading.facts;
    if (reading.kept && !facts.interfaces) facts.interfaces = keptInterfaces(object);
    if (facts.states) continue;
    if (reading.kept && !reading.atspi->role) reading.atspi->role = roleOf(object);
    if (!reading.atspi->role) calls.call(object, accessibleInterface, "GetRole", readInto(reading.role));
    calls.call(object, accessibleInterface, "GetState", readStates(facts.states.emplace()));
    if (reading.kept) continue;  // libatspi gives its children
    calls.call(object, accessibleInterface, "GetInterfaces", readInto(facts.interfaces));
    // One property at a time: Qt 5 crashes on GetAll of the accessible interface.
    calls.property(object, accessibleInterface, "ChildCount", readInto(facts.childCount.emplace()));
  }
  calls.awaitAll();
  for (Reading& reading : readings) {
    if (reading.role && !reading.atspi->role) {
      reading.atspi->role = *reading.role < ATSPI_ROLE_LAST_DEFINED ? static_cast<AtspiRole>(*reading.role)
                                                                    : ATSPI_ROLE_UNKNOWN;
    }
  }
}

// Whether the element's text is short by its nature (a label's, a cell's, a
// button's), so that it is asked for whole at once; a field's or a document's
// may be long, and is asked for only up to a count of characters.
bool holdsShortText(std::optional<AtspiRole> role) {
  static constexpr std::array roles{
      ATSPI_ROLE_LABEL,        ATSPI_ROLE_STATIC,           ATSPI_ROLE_CAPTION,         ATSPI_ROLE_HEADING,
      ATSPI_ROLE_TABLE_CELL,   ATSPI_ROLE_COLUMN_HEADER,    ATSPI_ROLE_ROW_HEADER,      ATSPI_ROLE_LIST_ITEM,
      ATSPI_ROLE_TREE_ITEM,    ATSPI_ROLE_PUSH_BUTTON,      ATSPI_ROLE_TOGGLE_BUTTON,   ATSPI_ROLE_CHECK_BOX,
      ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_MENU_ITEM,        ATSPI_ROLE_CHECK_MENU_ITEM, ATSPI_ROLE_RADIO_MENU_ITEM,
      ATSPI_ROLE_PAGE_TAB,     ATSPI_ROLE_LINK,             ATSPI_ROLE_TABLE_COLUMN_HEADER, ATSPI_ROLE_TABLE_ROW_HEADER};
  return role && std::ranges::find(roles, *role) != roles.end();
}

// Round two: texts or their lengths, numbers, relations, frames.
void askWhatTheyHold(std::vector<Reading>& readings, const FactsWanted& wanted, PipelinedCalls& calls) {
  for (Reading& reading : readings) {
    AtspiAccessible* object = reading.atspi->object;
    FactsReadAhead& facts = *reading.facts;
    std::optional<AtspiRole> role = roleOf(*reading.atspi);
    // A password field's text is read only when a question asks for it.
    bool readsValue = wanted.value && !facts.text && role != ATSPI_ROLE_PASSWORD_TEXT;
    if (readsValue) {
      facts.text.emplace(), facts.number.emplace();
      if (implements(reading, textInterface) && holdsShortText(role)) {
        calls.call(object, textInterface, "GetText", readFirstCharacters(*facts.text, maxTextCharacters), range(0, -1));
      } else if (implements(reading, textInterface)) {
        calls.property(object, textInterface, "CharacterCount", readInto(reading.characters));
      } else if (implements(reading, valueInterface)) {
        calls.property(object, valueInterface, "CurrentValue", readInto(*facts.number));
      }
    }
    if (wanted.label && !facts.name) calls.property(object, accessibleInterface, "Name", readInto(facts.name.emplace()));
    if (wanted.frame && !facts.extents) {
      facts.extents.emplace();
      if (implements(reading, componentInterface)) {
        calls.call(object, componentInterface, "GetExtents", readExtents(*facts.extents), words(wanted.frameIn));
      }
    }
  }
  calls.awaitAll();
}

// Round three: the texts of the lengths read, and the labels and descriptions of the elements without a name.
void askForTextsAndLabels(std::vector<Reading>& readings, const FactsWanted& wanted, PipelinedCalls& calls) {
  for (Reading& reading : readings) {
    AtspiAccessible* object = reading.atspi->object;
    FactsReadAhead& facts = *reading.facts;
    bool nameless = wanted.label && nameOf(reading).empty();
    if (nameless && !facts.label && !isLabelText(roleOf(*reading.atspi))) {
      facts.label.emplace();
      calls.call(object, accessibleInterface, "GetRelationSet", readLabelledBy(reading.labelledBy));
    }
    if (nameless && !facts.description) {  // what stands for a name that is missing
      calls.property(object, accessibleInterface, "Description", readInto(facts.description.emplace()));
    }
    if (reading.characters) {
      calls.call(object, textInterface, "GetText", readInto(*facts.text),
                 range(0, std::clamp(*reading.characters, 0, maxTextCharacters)));
    }
  }
  calls.awaitAll();
}

// Round four: the names of the labels.
void askForLabelNames(std::vector<Reading>& readings, PipelinedCalls& calls) {
  for (Reading& reading : readings) {
    AtspiAccessible* object = reading.atspi->object;
    FactsReadAhead& facts = *reading.facts;
    const std::optional<ObjectReference>* label = reading.labelledBy ? &*reading.labelledBy : nullptr;
    if (label && *label && (*label)->busName == ATSPI_OBJECT(object)->app->bus_name) {
      calls.property(object, **label, accessibleInterface, "Name", readInto(*facts.label));
    } else if (label && *label) {
      facts.label.reset();  // a label from another app is asked for when needed, as that is rare
    }
  }
  calls.awaitAll();
}

}  // namespace

void readAhead(const std::vector<Element>& elements, const FactsWanted& wanted, int timeoutMilliseconds) {
  std::vector<Reading> readings;
  for (const Element& element : elements) {
    const auto* atspi = dynamic_cast<const AtspiElement*>(element.get());
    if (atspi == nullptr || ATSPI_OBJECT(atspi->object)->app == nullptr) continue;
    readings.push_back({atspi, &factsToRead(element, *atspi), keptByLibrary(atspi->object)});
  }
  PipelinedCalls calls(timeoutMilliseconds);
  askWhatTheyAre(readings, calls);
  askWhatTheyHold(readings, wanted, calls);
  askForTextsAndLabels(readings, wanted, calls);
  askForLabelNames(readings, calls);
}

}  // namespace kelvo::platform

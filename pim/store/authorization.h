#pragma once
// The user's decision about the helper's access to an area, in the words the
// platform uses for it.

namespace kelvo::pim {

// Calendars and reminders.
enum class EventAuthorization { notDetermined, restricted, denied, fullAccess, writeOnly };

// Contacts.
enum class ContactAuthorization { notDetermined, restricted, denied, authorized };

enum class EntityType { event, reminder };

}  // namespace kelvo::pim

#pragma once
// The store's directory layout: an area (calendars, reminders, contacts)
// holds collections, one directory each, which hold items, one file each.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::pim {

struct Collection {
  std::filesystem::path directory;
  std::string title;  // its displayname file, else the directory's name
  bool writable = false;
};

// The area's collections, ordered by directory name; hidden directories are
// not collections, and a directory linked into the area twice is one.
std::vector<Collection> collections(const std::filesystem::path& area);

// The collection's item files with that extension (".ics", ".vcf"), ordered by
// name; hidden files and temporary files are not items.
std::vector<std::filesystem::path> itemFiles(const std::filesystem::path& collection, std::string_view extension);

// The text of a small settings file (a title, a directory name) without the white space around it.
std::string trimmedText(std::string text);

// The whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

}  // namespace kelvo::pim

// SPDX-License-Identifier: MIT
#pragma once
// An INI profile file as Windows profile functions read it: sections and keys compare without
// regard to ASCII case, booleans are written "1"/"0" and read as integers (non-zero true),
// and a missing file, key or non-number gives the default. The file keeps its layout: a
// write changes one key's line and leaves every other section, key and comment in place.
#include <functional>
#include <string>
#include <vector>

#include "platform/FileUtil.h"

namespace tovela {

class IniFile {
 public:
  IniFile() = default;
  // A missing or unreadable file gives an empty profile.
  static IniFile load(const std::string& path);
  static IniFile parse(const std::string& text);

  bool has(const std::string& section, const std::string& key) const;
  std::string readString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  long long readInt(const std::string& section, const std::string& key, long long def) const;
  bool readBool(const std::string& section, const std::string& key, bool def) const;

  void writeString(const std::string& section, const std::string& key, const std::string& value);
  void writeInt(const std::string& section, const std::string& key, long long value);
  void writeBool(const std::string& section, const std::string& key, bool value);

  std::vector<std::string> lines() const { return lines_; }
  std::string text() const;

  // Changes the file under an advisory lock held across read-modify-write: the file is
  // re-read, `edit` changes only the keys it means to, and the result replaces the file
  // atomically. Two processes writing different keys lose nothing. False when the file
  // could not be written. `durability` as for fs::writeFileAtomic.
  static bool update(const std::string& path, const std::function<void(IniFile&)>& edit,
                     fs::Durability durability = fs::Durability::Flushed);

 private:
  // Index of the section header line, or -1.
  int findSection(const std::string& section) const;
  // Index of the key's line within the section, or -1.
  int findKey(int sectionLine, const std::string& key) const;

  std::vector<std::string> lines_;
};

// A batch of writes to apply later through IniFile::update, remembering their order.
class IniChanges {
 public:
  void writeString(const std::string& section, const std::string& key, const std::string& value) {
    changes_.push_back({section, key, value});
  }
  void writeInt(const std::string& section, const std::string& key, long long value) {
    writeString(section, key, std::to_string(value));
  }
  void writeBool(const std::string& section, const std::string& key, bool value) {
    writeString(section, key, value ? "1" : "0");
  }
  void applyTo(IniFile& ini) const {
    for (const auto& c : changes_) ini.writeString(c.section, c.key, c.value);
  }
  bool empty() const { return changes_.empty(); }
  bool commit(const std::string& path) const {
    return IniFile::update(path, [this](IniFile& ini) { applyTo(ini); });
  }

 private:
  struct Change {
    std::string section, key, value;
  };
  std::vector<Change> changes_;
};

}  // namespace tovela

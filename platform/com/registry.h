// Our registry of classes: two text files, one for the machine and one for the user.
//
//   ; vms-com registry
//   [CLSID\{...}\InprocServer32]
//   @="/usr/lib/libthing.so"
//   "ThreadingModel"="Apartment"
//
// A section line names a key, `@` is its default value, `\\` and `\"` escape inside quotes.
// Keys and value names compare without regard to ASCII case and keep their spelling.
// The files live in $VMS_REGISTRY_DIR (machine.reg, user.reg) when it is set, else in
// /var/lib/vms-com/machine.reg and ${XDG_CONFIG_HOME:-$HOME/.config}/vms-com/user.reg.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class RegScope { Machine, User };

class RegistryFile {
 public:
  static constexpr size_t kMaxKeyLength = 2048;
  static constexpr size_t kMaxNameLength = 1024;
  static constexpr size_t kMaxValueLength = 16384;
  static constexpr size_t kMaxLineLength = 65536;        // longer lines are skipped
  static constexpr size_t kMaxFileSize = 16 * 1024 * 1024;  // larger files are refused

  // Reads the scope's file. A missing file is an empty registry; malformed lines are
  // skipped. False when the file cannot be read or is too large.
  bool Load(RegScope scope);
  // Writes the file of the scope last loaded, atomically. Writers are serialised by a lock
  // file beside it; the changes made since Load are applied to the file as it is then, so
  // another writer's changes in between are kept. The object then holds the merged state.
  bool Save();

  // Sets a value (name "" is the default value), creating the key and its parents. False
  // for an empty key, a line break or NUL in any part, or a part longer than its limit.
  bool SetValue(std::string_view key, std::string_view name, std::string_view value);
  std::optional<std::string> GetValue(std::string_view key, std::string_view name) const;
  // Removes the key, its values and every key below it; false when the key did not exist.
  bool DeleteTree(std::string_view key);
  bool HasKey(std::string_view key) const;

 private:
  struct Value {
    std::string name;  // as spelled
    std::string data;
  };
  struct Key {
    std::string path;                     // as spelled
    std::map<std::string, Value> values;  // by lower-case name
  };
  struct Change {
    enum class Kind { CreateKey, SetValue, DeleteTree } kind;
    std::string key;  // normalised
    std::string name, value;
  };

  bool ReadFile(const std::string& path);
  void Apply(const Change& change);
  std::string Serialise() const;

  std::string path_;  // empty until Load
  bool machine_ = false;
  std::map<std::string, Key> keys_;  // by lower-case path
  std::vector<Change> changes_;      // since Load or Save
};

// Reads a value from the user's registry, else from the machine's.
std::optional<std::string> RegLookup(std::string_view key, std::string_view name);

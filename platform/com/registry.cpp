/*
 * Stores a COM-style registry as one text file per scope, made of bracketed key sections and
 * quoted name=value lines. A RegistryFile reads the whole file into a map keyed by lower-case
 * path, so lookups ignore case while the stored spelling is kept for output. SetValue and
 * DeleteTree change the map and also queue the change. Save takes an exclusive lock, rereads the
 * file and replays the queue on it, then replaces the file through a temporary and rename, so
 * changes another process saved in between are kept. RegLookup reads the user file before the
 * machine file.
 */
#include "platform/com/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Folding is ASCII only, so keys that differ in any other letters stay distinct.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string LowerCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

bool HasForbiddenChar(std::string_view text) {
  for (char c : text) {
    // Lines are split on '\n' and '\r' is trimmed when reading, so none of these characters could
    // be read back.
    if (c == '\n' || c == '\r' || c == '\0') return true;
  }
  return false;
}

// "a\\b\" -> "a\b": empty parts dropped. Nullopt when nothing is left, the path is too
// long or holds a character no line can carry.
std::optional<std::string> NormaliseKey(std::string_view key) {
  // The length is checked before empty parts are collapsed, so extra backslashes count toward
  // kMaxKeyLength.
  if (key.size() > RegistryFile::kMaxKeyLength || HasForbiddenChar(key)) return std::nullopt;
  std::string out;
  size_t start = 0;
  // The <= lets the last part be taken when there is no trailing backslash; start moving past the
  // end stops the loop.
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) {
      if (!out.empty()) out.push_back('\\');
      out.append(key.substr(start, end - start));
    }
    start = end + 1;
  }
  // A key that is empty or made only of backslashes has no parts and is refused.
  if (out.empty()) return std::nullopt;
  return out;
}

bool ValidName(std::string_view name) {
  return name.size() <= RegistryFile::kMaxNameLength && !HasForbiddenChar(name);
}

bool ValidValue(std::string_view value) {
  return value.size() <= RegistryFile::kMaxValueLength && !HasForbiddenChar(value);
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    // Only backslash and quote are escaped, the two escapes ReadQuoted accepts: a"b is written as
    // "a\"b".
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// Reads a quoted string at line[*pos]; *pos ends past the closing quote.
bool ReadQuoted(std::string_view line, size_t* pos, std::string* out) {
  size_t i = *pos;
  if (i >= line.size() || line[i] != '"') return false;
  ++i;
  out->clear();
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\') {
      // Any other escape, or a backslash at the end of the line, fails the whole line.
      if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"')) return false;
      out->push_back(line[i + 1]);
      i += 2;
      continue;
    }
    out->push_back(c);
    ++i;
  }
  return false;
}

void SkipBlanks(std::string_view line, size_t* pos) {
  while (*pos < line.size() && (line[*pos] == ' ' || line[*pos] == '\t')) ++*pos;
}

// Parses `"name"="value"` or `@="value"`.
bool ParseValueLine(std::string_view line, std::string* name, std::string* value) {
  size_t pos = 0;
  // line is not empty here, because ReadFile skips empty lines before parsing.
  if (line[0] == '@') {
    name->clear();
    pos = 1;
  } else if (!ReadQuoted(line, &pos, name) || name->empty()) {
    return false;
  }
  SkipBlanks(line, &pos);
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  SkipBlanks(line, &pos);
  if (!ReadQuoted(line, &pos, value)) return false;
  SkipBlanks(line, &pos);
  // Trailing text after the value makes the line invalid, and the limits are checked on the
  // decoded text.
  return pos == line.size() && ValidName(*name) && ValidValue(*value);
}

std::string RegistryPath(RegScope scope) {
  // A non-empty VMS_REGISTRY_DIR holds both files and overrides the default locations.
  const char* dir = std::getenv("VMS_REGISTRY_DIR");
  if (dir != nullptr && dir[0] != '\0') {
    return std::string(dir) + (scope == RegScope::Machine ? "/machine.reg" : "/user.reg");
  }
  if (scope == RegScope::Machine) return "/var/lib/vms-com/machine.reg";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Relative XDG_CONFIG_HOME and HOME values are ignored. With neither usable, the user scope has
  // no path and Load fails.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/vms-com/user.reg";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/vms-com/user.reg";
  return std::string();
}

// mkdir -p for the directory part of path.
bool MakeParentDirs(const std::string& path, mode_t mode) {
  const size_t slash = path.rfind('/');
  // A file directly under / or with no slash needs no directories.
  if (slash == std::string::npos || slash == 0) return true;
  const std::string dir = path.substr(0, slash);
  // Each prefix, "/a" then "/a/b", is created in turn and EEXIST is accepted. The final stat
  // confirms the result is a directory rather than a file.
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      const std::string part = dir.substr(0, i);
      if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // write may store fewer bytes than asked, so the loop resumes at done; EINTR is retried.
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Holds an exclusive flock on a file for its lifetime.
class FileLock {
 public:
  FileLock(const std::string& path, mode_t mode) {
    // The lock is held on a separate ".lock" file, so the data file itself can be replaced by
    // rename while the lock is held.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
    if (fd_ < 0) return;
    int rc;
    do {
      rc = flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);  // also drops the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

bool RegistryFile::Load(RegScope scope) {
  // Changes queued before an earlier Load are dropped, not saved.
  keys_.clear();
  changes_.clear();
  machine_ = scope == RegScope::Machine;
  path_ = RegistryPath(scope);
  if (path_.empty()) return false;
  return ReadFile(path_);
}

bool RegistryFile::ReadFile(const std::string& path) {
  keys_.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is an empty registry, not an error; any other open failure is.
  if (fd < 0) return errno == ENOENT;
  std::string data;
  bool ok = true;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    // A file larger than kMaxFileSize is refused as a whole rather than read in part.
    if (data.size() + static_cast<size_t>(n) > kMaxFileSize) {
      ok = false;
      break;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (!ok) return false;

  std::string current;  // lower-case path of the section being read; empty when none
  std::string name, value;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string_view line(data.data() + start, end - start);
    start = end + 1;
    // An over-long line is skipped without ending the current section.
    if (line.size() > kMaxLineLength) continue;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // Any bracketed line ends the previous section, even an invalid one, so values after a bad
      // header are dropped rather than given to the earlier key.
      current.clear();
      if (line.size() < 2 || line.back() != ']') continue;
      const std::optional<std::string> key = NormaliseKey(line.substr(1, line.size() - 2));
      if (!key) continue;
      // Going through Apply also creates every parent of the section. A key already present keeps
      // its first spelling.
      Apply(Change{Change::Kind::CreateKey, *key, std::string(), std::string()});
      current = LowerCopy(*key);
      continue;
    }
    // Value lines before the first section are ignored, and a repeated name within a key replaces
    // the earlier value.
    if (current.empty() || !ParseValueLine(line, &name, &value)) continue;
    Key& k = keys_[current];
    k.values[LowerCopy(name)] = Value{name, value};
  }
  return true;
}

void RegistryFile::Apply(const Change& change) {
  const std::string lower = LowerCopy(change.key);
  if (change.kind == Change::Kind::DeleteTree) {
    const std::string prefix = lower + '\\';
    // Keys sort as lower-case strings. Deleting "a" from "a", "a b", "a\c" and "ab" erases "a" and
    // "a\c", steps over "a b" and stops after "ab".
    for (auto it = keys_.lower_bound(lower); it != keys_.end();) {
      if (it->first == lower || it->first.compare(0, prefix.size(), prefix) == 0) {
        it = keys_.erase(it);
      } else if (it->first.compare(0, lower.size(), lower) == 0) {
        ++it;  // a sibling such as "key2" sorts between "key" and "key\..."
      } else {
        break;
      }
    }
    return;
  }
  // The key and every parent of it.
  for (size_t i = 0; i <= change.key.size(); ++i) {
    if (i == change.key.size() || change.key[i] == '\\') {
      const std::string lowerPart = lower.substr(0, i);
      if (keys_.find(lowerPart) == keys_.end()) keys_.emplace(lowerPart, Key{change.key.substr(0, i), {}});
    }
  }
  if (change.kind == Change::Kind::SetValue) {
    // The name is folded for lookup and its given spelling is kept for output; setting "Foo" after
    // "foo" replaces the value and takes the new spelling.
    keys_[lower].values[LowerCopy(change.name)] = Value{change.name, change.value};
  }
}

std::string RegistryFile::Serialise() const {
  std::string out = "; vms-com registry\n";
  // The map order writes each parent before its children, since a parent's path is a prefix of
  // theirs.
  for (const auto& [lower, key] : keys_) {
    out += "\n[";
    out += key.path;
    out += "]\n";
    for (const auto& [lowerName, value] : key.values) {
      // The empty name is the default value, written as @, which ParseValueLine reads back as an
      // empty name.
      if (value.name.empty()) {
        out += '@';
      } else {
        AppendQuoted(out, value.name);
      }
      out += '=';
      AppendQuoted(out, value.data);
      out += '\n';
    }
  }
  return out;
}

bool RegistryFile::SetValue(std::string_view key, std::string_view name, std::string_view value) {
  const std::optional<std::string> path = NormaliseKey(key);
  // An invalid key, name or value is refused before anything is applied or queued.
  if (!path || !ValidName(name) || !ValidValue(value)) return false;
  Change change{Change::Kind::SetValue, *path, std::string(name), std::string(value)};
  Apply(change);
  changes_.push_back(std::move(change));
  return true;
}

std::optional<std::string> RegistryFile::GetValue(std::string_view key, std::string_view name) const {
  const std::optional<std::string> path = NormaliseKey(key);
  if (!path) return std::nullopt;
  const auto it = keys_.find(LowerCopy(*path));
  if (it == keys_.end()) return std::nullopt;
  const auto value = it->second.values.find(LowerCopy(name));
  if (value == it->second.values.end()) return std::nullopt;
  return value->second.data;
}

bool RegistryFile::DeleteTree(std::string_view key) {
  const std::optional<std::string> path = NormaliseKey(key);
  // Deleting an absent key returns false and queues nothing. Presence is checked against this
  // object's copy, so a key that another process added after Load is not deleted by Save.
  if (!path || keys_.find(LowerCopy(*path)) == keys_.end()) return false;
  Change change{Change::Kind::DeleteTree, *path, std::string(), std::string()};
  Apply(change);
  changes_.push_back(std::move(change));
  return true;
}

bool RegistryFile::HasKey(std::string_view key) const {
  const std::optional<std::string> path = NormaliseKey(key);
  return path && keys_.find(LowerCopy(*path)) != keys_.end();
}

bool RegistryFile::Save() {
  if (path_.empty()) return false;
  // Machine files can be read by everyone, while user files are open only to their owner.
  const mode_t dirMode = machine_ ? 0755 : 0700;
  const mode_t fileMode = machine_ ? 0644 : 0600;
  if (!MakeParentDirs(path_, dirMode)) return false;
  FileLock lock(path_ + ".lock", fileMode);
  if (!lock.held()) return false;

  // Apply our changes to the file as it is now.
  RegistryFile merged;
  // Rereading under the lock picks up what others saved since Load, and only this object's own
  // changes are replayed on top.
  if (!merged.ReadFile(path_)) return false;
  for (const Change& change : changes_) merged.Apply(change);
  const std::string text = merged.Serialise();

  std::string temp = path_ + ".XXXXXX";
  // The temporary sits beside the target, so rename stays on one filesystem and replaces the file
  // in one step. Readers see either the old text or the new.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // fsync makes the data reach the disk before the rename makes it visible.
  bool ok = fchmod(fd, fileMode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  // close runs even after an earlier failure, so the descriptor is not leaked, and its result
  // counts too.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path_.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // After a save, this object matches the merged file, including others' changes, and has nothing
  // pending.
  keys_ = std::move(merged.keys_);
  changes_.clear();
  return true;
}

std::optional<std::string> RegLookup(std::string_view key, std::string_view name) {
  // User entries shadow machine ones, and a scope whose file cannot be loaded is skipped.
  for (RegScope scope : {RegScope::User, RegScope::Machine}) {
    RegistryFile file;
    if (!file.Load(scope)) continue;
    std::optional<std::string> value = file.GetValue(key, name);
    if (value) return value;
  }
  return std::nullopt;
}

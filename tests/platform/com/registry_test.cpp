/*
 * Tests RegistryFile, the text-file registry. Load reads a scope's file, SetValue, GetValue,
 * HasKey and DeleteTree work in memory, Save writes it back, and RegLookup searches both scopes.
 * Each fixture test starts in a new temporary directory, so user.reg and machine.reg do not exist
 * yet. The checks cover case-insensitive keys and names, escaping, refused input, tolerance of bad
 * lines, user values taking precedence over machine values, file modes, and Save merging in what
 * another writer saved.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/com/registry.h"
#include "tests/platform/com/temp_registry.h"

namespace {

using ComRegistry = TempRegistryTest;

TEST_F(ComRegistry, RoundTripKeepsValuesSpellingAndEmptyKeys) {
  RegistryFile reg;
  ASSERT_TRUE(reg.Load(RegScope::User));  // no file yet: empty
  EXPECT_FALSE(reg.HasKey("CLSID"));
  // Holds a quote, backslashes, '=' and brackets, each of which is also file syntax, plus a
  // trailing backslash.
  const std::string tricky = R"(C:\path "quoted" = [x] \\ end\)";
  ASSERT_TRUE(reg.SetValue("CLSID\\{ABC}\\InprocServer32", "", "/opt/lib/libx.so"));
  ASSERT_TRUE(reg.SetValue("CLSID\\{ABC}\\InprocServer32", "ThreadingModel", "Apartment"));
  ASSERT_TRUE(reg.SetValue("CLSID\\{ABC}", "Tricky \"name\"", tricky));
  // A key whose only value is an empty default must reload with "" rather than as missing.
  ASSERT_TRUE(reg.SetValue("CLSID\\{ABC}\\Control", "", ""));
  ASSERT_TRUE(reg.SetValue("\\Other\\\\Key\\", "x", "1"));  // stray separators are dropped
  EXPECT_TRUE(reg.HasKey("clsid"));                          // parents exist
  ASSERT_TRUE(reg.Save());

  RegistryFile back;
  ASSERT_TRUE(back.Load(RegScope::User));
  // Keys and value names match regardless of case, and the empty name is the default value.
  EXPECT_EQ(back.GetValue("clsid\\{abc}\\inprocserver32", ""), "/opt/lib/libx.so");
  EXPECT_EQ(back.GetValue("CLSID\\{ABC}\\InprocServer32", "threadingmodel"), "Apartment");
  EXPECT_EQ(back.GetValue("CLSID\\{ABC}", "TRICKY \"NAME\""), tricky);
  EXPECT_EQ(back.GetValue("CLSID\\{ABC}\\Control", ""), "");
  // The key given with stray separators is stored as Other\Key.
  EXPECT_EQ(back.GetValue("Other\\Key", "x"), "1");
  EXPECT_TRUE(back.HasKey("CLSID\\{ABC}"));
  EXPECT_FALSE(back.GetValue("CLSID\\{ABC}", "missing").has_value());
  EXPECT_FALSE(back.GetValue("CLSID\\{ABD}", "").has_value());

  const std::string text = ReadFile(UserPath());
  // A key is written as its bracketed path, and its default value is written as @=.
  EXPECT_NE(text.find("[CLSID\\{ABC}\\InprocServer32]\n@=\"/opt/lib/libx.so\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("Tricky \"name\""="C:\\path \"quoted\" = [x] \\\\ end\\")"), std::string::npos) << text;
}

TEST_F(ComRegistry, DeleteTreeRemovesTheKeyAndBelowOnly) {
  RegistryFile reg;
  ASSERT_TRUE(reg.Load(RegScope::User));
  ASSERT_TRUE(reg.SetValue("A\\Key\\Sub", "v", "1"));
  ASSERT_TRUE(reg.SetValue("A\\Key", "v", "2"));
  ASSERT_TRUE(reg.SetValue("A\\Key2", "v", "3"));
  ASSERT_TRUE(reg.SetValue("A\\Key_x", "v", "4"));
  ASSERT_TRUE(reg.SetValue("A\\Keyz\\Deep", "v", "5"));
  // Matching ignores case and works on whole path parts: A\Key and A\Key\Sub go, but Key2, Key_x
  // and Keyz\Deep stay even though they start with the same letters.
  EXPECT_TRUE(reg.DeleteTree("a\\KEY"));
  // Nothing is left to delete, so the second call returns false.
  EXPECT_FALSE(reg.DeleteTree("A\\Key"));
  ASSERT_TRUE(reg.Save());
  RegistryFile back;
  ASSERT_TRUE(back.Load(RegScope::User));
  EXPECT_FALSE(back.HasKey("A\\Key"));
  EXPECT_FALSE(back.HasKey("A\\Key\\Sub"));
  EXPECT_EQ(back.GetValue("A\\Key2", "v"), "3");
  EXPECT_EQ(back.GetValue("A\\Key_x", "v"), "4");
  EXPECT_EQ(back.GetValue("A\\Keyz\\Deep", "v"), "5");
  EXPECT_TRUE(back.HasKey("A"));
}

TEST_F(ComRegistry, RefusesWhatALineCannotCarry) {
  RegistryFile reg;
  ASSERT_TRUE(reg.Load(RegScope::User));
  // The second key becomes empty once its separators are dropped, so it is refused like the first.
  EXPECT_FALSE(reg.SetValue("", "n", "v"));
  EXPECT_FALSE(reg.SetValue("\\\\", "n", "v"));
  // A line break, a carriage return or a NUL cannot sit inside one line of the file.
  EXPECT_FALSE(reg.SetValue("K", "n", "two\nlines"));
  EXPECT_FALSE(reg.SetValue("K", "n\r", "v"));
  EXPECT_FALSE(reg.SetValue(std::string_view("K\0", 2), "n", "v"));
  EXPECT_FALSE(reg.SetValue(std::string(RegistryFile::kMaxKeyLength + 1, 'k'), "n", "v"));
  EXPECT_FALSE(reg.SetValue("K", "n", std::string(RegistryFile::kMaxValueLength + 1, 'v')));
  // Refused calls leave no key behind.
  EXPECT_FALSE(reg.HasKey("K"));
  EXPECT_TRUE(reg.SetValue("K", "n", std::string(RegistryFile::kMaxValueLength, 'v')));
}

TEST_F(ComRegistry, MalformedLinesAreSkipped) {
  const std::string junk = std::string("\x00\xFF\x01 binary", 10);
  // Each bad line is dropped on its own and later good lines still load. CRLF endings, spaces
  // around '=', lines starting with ';' and a last line with no newline are all read. Values under
  // a bad header such as [] or [Unclosed] do not fall into the previous key.
  WriteFile(UserPath(),
            "\"orphan\"=\"before any key\"\n"
            "[Good]\r\n"
            "@=\"default\"\r\n"
            "\"unterminated\"=\"abc\n"
            "\"badescape\"=\"a\\nb\"\n"
            "\"noequals\" \"x\"\n"
            "\"trailing\"=\"x\" junk\n"
            "\"\"=\"empty name\"\n"
            "=\"no name\"\n" +
                junk + "\n" + "\"long\"=\"" + std::string(RegistryFile::kMaxLineLength, 'x') + "\"\n" +
                "[]\n"
                "\"afterEmptySection\"=\"x\"\n"
                "[Unclosed\n"
                "\"afterUnclosed\"=\"x\"\n"
                "[Good\\Child]\n"
                "  \"spaced\" = \"ok\"  \n"
                "; a comment\n"
                "\"esc\"=\"a\\\\b\\\"c\"\n"
                "\"last\"=\"no newline at end\"");
  RegistryFile reg;
  ASSERT_TRUE(reg.Load(RegScope::User));
  EXPECT_EQ(reg.GetValue("Good", ""), "default");
  EXPECT_EQ(reg.GetValue("Good\\Child", "spaced"), "ok");
  EXPECT_EQ(reg.GetValue("Good\\Child", "esc"), "a\\b\"c");
  EXPECT_EQ(reg.GetValue("Good\\Child", "last"), "no newline at end");
  for (const char* name : {"orphan", "unterminated", "badescape", "noequals", "trailing", "long"}) {
    EXPECT_FALSE(reg.GetValue("Good", name).has_value()) << name;
  }
  EXPECT_FALSE(reg.GetValue("Good", "afterEmptySection").has_value());
  EXPECT_FALSE(reg.GetValue("Good", "afterUnclosed").has_value());
  EXPECT_FALSE(reg.HasKey("Unclosed"));
}

TEST_F(ComRegistry, UserValuesComeBeforeMachineValues) {
  // The key is spelled in a different case in each file; the user default wins, but names found
  // only in the machine file still come through.
  WriteFile(MachinePath(), "[Thing\\CLSID]\n@=\"machine\"\n\"OnlyMachine\"=\"m\"\n");
  WriteFile(UserPath(), "[thing\\clsid]\n@=\"user\"\n");
  EXPECT_EQ(RegLookup("Thing\\CLSID", ""), "user");
  EXPECT_EQ(RegLookup("Thing\\CLSID", "onlymachine"), "m");
  EXPECT_FALSE(RegLookup("Thing\\CLSID", "nowhere").has_value());
  EXPECT_FALSE(RegLookup("Nothing", "").has_value());
}

TEST_F(ComRegistry, SaveCreatesPrivateDirectoryAndFileForTheUser) {
  // Two levels below the fixture directory, so Save must create both of them.
  const std::string nested = dir_ + "/a/b";
  ASSERT_EQ(setenv("VMS_REGISTRY_DIR", nested.c_str(), 1), 0);
  RegistryFile reg;
  ASSERT_TRUE(reg.Load(RegScope::User));
  ASSERT_TRUE(reg.SetValue("K", "n", "v"));
  ASSERT_TRUE(reg.Save());
  struct stat st {};
  ASSERT_EQ(stat(nested.c_str(), &st), 0);
  // The directory is created as 0700 and the file as 0600.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((nested + "/user.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(RegLookup("K", "n"), "v");
}

TEST_F(ComRegistry, SaveKeepsChangesAnotherWriterMadeMeanwhile) {
  RegistryFile first, second;
  // Both objects load the same empty machine file before either one saves.
  ASSERT_TRUE(first.Load(RegScope::Machine));
  ASSERT_TRUE(second.Load(RegScope::Machine));
  ASSERT_TRUE(first.SetValue("Shared", "first", "1"));
  ASSERT_TRUE(first.SetValue("Gone", "x", "1"));
  ASSERT_TRUE(first.Save());
  ASSERT_TRUE(second.SetValue("Shared", "second", "2"));
  // Saving merges with what is on disk, so the value first saved survives second's stale snapshot.
  ASSERT_TRUE(second.Save());
  EXPECT_EQ(second.GetValue("Shared", "first"), "1");  // merged into the saver too

  // A deletion also passes through the merge: Gone goes while second's value stays.
  ASSERT_TRUE(first.DeleteTree("Gone"));
  ASSERT_TRUE(first.Save());
  RegistryFile back;
  ASSERT_TRUE(back.Load(RegScope::Machine));
  EXPECT_EQ(back.GetValue("Shared", "first"), "1");
  EXPECT_EQ(back.GetValue("Shared", "second"), "2");
  EXPECT_FALSE(back.HasKey("Gone"));
}

// No fixture here: without a Load, Save fails even though the in-memory SetValue succeeded.
TEST(ComRegistryPaths, SaveWithoutLoadFails) {
  RegistryFile reg;
  ASSERT_TRUE(reg.SetValue("K", "n", "v"));
  EXPECT_FALSE(reg.Save());
}

}  // namespace

/*
 * Checks the rules that sort manifest entries into the player's, protected, installable, grouped
 * and critical ones, and those that size a download, report unsafe paths and recognise
 * launcher-owned ones. Each test builds a small manifest in memory and compares the selected paths
 * in order. The selections are pointers into the manifest's files, so the manifest must outlive
 * them. Letter case counts in some rules and not in others, and many rows exist to pin that
 * difference.
 */
#include "manifest/entry_filters.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace vy {
namespace {

// A class or group left out stays nullopt, which is not the same as an empty string; the fields
// not set here keep the defaults of FileEntry.
FileEntry entry(std::string path, std::optional<std::string> file_class = std::nullopt,
                std::optional<std::string> group = std::nullopt) {
    FileEntry e;
    e.path = std::move(path);
    e.file_class = std::move(file_class);
    e.group = std::move(group);
    return e;
}

// Keeps the order of the references, so a comparison with the result checks the order of selection
// as well as its content.
std::vector<std::string> paths(const EntryRefs& refs) {
    std::vector<std::string> out;
    for (const FileEntry* e : refs) out.push_back(e->path);
    return out;
}

}  // namespace

// Case, the kind of separator and leading separators don't count: "\SYSTEM\User.INI" is taken like
// "system/user.ini". Some rules want the whole name, so "system/user.ini.bak" fails, while others
// are prefixes, so "system/autologin.bak" passes. A folder prefix includes its slash, which is why
// "system/cache" fails and "system/cache/" passes.
TEST(EntryFilters, UserFileTable) {
    struct Case {
        std::string_view path;
        bool user;
    };
    for (const Case& c : {
             Case{"\\SYSTEM\\User.INI", true},
             Case{"/system/user.ini", true},
             Case{"//system/AccountManager.ini", true},
             Case{"system/vycompiledshader.bin", true},
             Case{"system/d3d9.dll.off", true},
             Case{"save", false},  // shorter than any name or prefix
             Case{"Save/slot1.dat", true},
             Case{"cache/", true},
             Case{"system/cache", false},
             Case{"system/cache/", true},
             Case{"system\\Save\\x", true},
             Case{"system/autologin.", true},
             Case{"system/autologin.bak", true},
             Case{"system/user.ini.bak", false},
             Case{"system/vylauncher-x.log", true},
             Case{"data/save/x", false},  // prefixes hold only at the start
             Case{"system/d3d9.dll", false},
             Case{"Vy.exe", false},
             Case{"", false},
         }) {
        EXPECT_EQ(is_user_file(c.path), c.user) << c.path;
    }
}

// The two rules differ on launcher-owned: system/d3d9.dll is protected but not preserved. The
// class is compared exactly, so "Seed-once" counts for neither, while System/User.ini needs no
// class and is recognised in any case.
TEST(EntryFilters, ProtectedAndPreservedEntries) {
    Manifest m;
    m.files = {entry("Vy.exe"), entry("system/vy.ini", "seed-once"), entry("system/d3d9.dll", "launcher-owned"),
               entry("System/User.ini"), entry("data/x.pak", "Seed-once"), entry("system/acp.ini", "optional")};
    EXPECT_EQ(paths(protected_entries(m)),
              (std::vector<std::string>{"system/vy.ini", "system/d3d9.dll", "System/User.ini", "system/acp.ini"}));
    std::vector<bool> preserved;
    for (const FileEntry& e : m.files) preserved.push_back(is_preserved(e));
    EXPECT_EQ(preserved, (std::vector<bool>{false, true, false, true, false, true}));
    // References into the manifest, not copies.
    EXPECT_EQ(protected_entries(m).front(), &m.files[1]);
}

TEST(EntryFilters, DownloadSizeTakesTheCompressedSizeOnlyForZstd) {
    struct Case {
        FileCompression comp;
        std::optional<std::uint64_t> csize;
        std::uint64_t expected;
    };
    constexpr auto zstd = FileCompression::zstd;
    constexpr auto none = FileCompression::none;
    // A compressed size of 0 is still a present value and gives 0; only an absent one falls back
    // to the plain size of 100. Without zstd the 40 is ignored.
    for (const Case& c : {Case{zstd, 40, 40}, Case{zstd, std::nullopt, 100}, Case{none, 40, 100}, Case{zstd, 0, 0}}) {
        FileEntry e;
        e.size = 100;
        e.comp = c.comp;
        e.csize = c.csize;
        // 999 stands for an absent compressed size in the failure message, as no case uses that
        // number.
        EXPECT_EQ(download_size(e), c.expected) << (c.comp == zstd) << " " << c.csize.value_or(999);
    }
}

// An entry without a class is installed unless it is the player's or lies under _launcher/groups,
// with either separator. That folder is matched with its case, so _Launcher/groups/z stays in. An
// optional entry needs a language group that is switched on, and the other classes here, the
// unknown "other" among them, are left out.
TEST(EntryFilters, InstallEntriesByClassGroupAndLanguageFlags) {
    Manifest m;
    m.files = {entry("Vy.exe"),
               entry("_launcher\\groups\\x"),
               entry("_launcher/groups/y", "optional", "lang-ru"),
               entry("_Launcher/groups/z"),
               entry("system/user.ini"),
               entry("lang/ru.pak", "optional", "lang-ru"),
               entry("lang/en.pak", "optional", "lang-en"),
               entry("lang/ua.pak", "optional", "lang-ua"),
               entry("lang/none.pak", "optional"),
               entry("lang/Ru.pak", "optional", "Lang-ru"),
               entry("system/vy.ini", "seed-once"),
               entry("system/d3d9.dll", "launcher-owned"),
               entry("extra.bin", "other")};
    // Russian comes with both flags off, but _launcher/groups/y stays out even with the group
    // lang-ru: the folder rule outweighs the group.
    EXPECT_EQ(paths(install_entries(m, false, false)),
              (std::vector<std::string>{"Vy.exe", "_Launcher/groups/z", "lang/ru.pak"}));
    // The first flag adds lang-en and the second, below, lang-ua; neither takes lang-ru away.
    EXPECT_EQ(paths(install_entries(m, true, false)),
              (std::vector<std::string>{"Vy.exe", "_Launcher/groups/z", "lang/ru.pak", "lang/en.pak"}));
    EXPECT_EQ(paths(install_entries(m, false, true)),
              (std::vector<std::string>{"Vy.exe", "_Launcher/groups/z", "lang/ru.pak", "lang/ua.pak"}));
}

// The group alone decides: "d" is taken without any class, and "b" is missed for its capital
// letter.
TEST(EntryFilters, GroupEntriesCompareByteForByte) {
    Manifest m;
    m.files = {entry("a", "optional", "lang-ru"), entry("b", "optional", "Lang-ru"), entry("c"),
               entry("d", std::nullopt, "lang-ru")};
    EXPECT_EQ(paths(group_entries(m, "lang-ru")), (std::vector<std::string>{"a", "d"}));
    EXPECT_TRUE(group_entries(m, "lang-en").empty());
}

TEST(EntryFilters, CriticalEntriesSkipMalformedPatternsClassesAndPlayerFiles) {
    Manifest m;
    // The first two patterns are malformed and must drop out singly, without spoiling the three
    // after them. The star in "*.exe" also takes in a folder, as bin\Tool.exe shows.
    m.critical = {"a**", "[", "*.exe", "system/*.dll", "system/*.ini"};
    m.files = {entry("Vy.exe"), entry("bin\\Tool.exe"), entry("system/d3d9.dll", "launcher-owned"),
               entry("system/core.dll"), entry("system/user.ini"), entry("system/vy.ini"),
               entry("data/x.pak"), entry("aaa")};
    EXPECT_TRUE(matches_critical(m, "Vy.exe"));
    // matches_critical looks at the patterns alone, so the player's file matches here, yet
    // critical_entries below leaves it out along with the launcher-owned DLL.
    EXPECT_TRUE(matches_critical(m, "system/user.ini"));
    EXPECT_FALSE(matches_critical(m, "aaa"));  // only the malformed "a**" would have taken it
    EXPECT_FALSE(matches_critical(m, "vy.EXE"));
    EXPECT_EQ(paths(critical_entries(m)),
              (std::vector<std::string>{"Vy.exe", "bin\\Tool.exe", "system/core.dll", "system/vy.ini"}));
    EXPECT_TRUE(critical_entries(Manifest{}).empty());
}

// Paths are reported in the order files, launch exe, launch folder, delete paths. Repeats are
// kept: the empty path appears once for the files and once for the delete paths.
TEST(EntryFilters, UnsafePathsInTestOrderAsWritten) {
    Manifest m;
    m.files = {entry("ok/a"), entry("../a"), entry(""), entry("system\\x.dat"), entry("C:/x")};
    m.launch.exe = "\\\\server\\share\\Vy.exe";
    m.launch.cwd = "..";
    // The explicit length of 4 keeps the zero byte and the slash after it; built from the literal
    // alone, the string would end at "..".
    const std::string cut_to_parent("..\0/", 4);  // would remove the folder above the game folder
    // Trailing slashes are allowed on a relative path, so "maps/" and "old//" pass, but a lone "/"
    // is reported.
    m.delete_paths = {"maps/", "/", "", "old//", "../old/", "/abs/", cut_to_parent};
    EXPECT_EQ(unsafe_paths(m), (std::vector<std::string>{"../a", "", "C:/x", "\\\\server\\share\\Vy.exe", "..", "/",
                                                          "", "../old/", "/abs/", cut_to_parent}));

    Manifest safe;
    safe.files = {entry("Vy.exe"), entry("system\\x.dat")};
    safe.launch.exe = "Vy.exe";
    safe.delete_paths = {"maps/", "old.dat"};
    EXPECT_TRUE(unsafe_paths(safe).empty());
    // Until this line the launch folder was not set, and the same manifest passed.
    safe.launch.cwd = "";  // a present but empty folder is unsafe too
    EXPECT_EQ(unsafe_paths(safe), (std::vector<std::string>{""}));
}

// Folding covers both sides, the path asked about and the one in the manifest. The whole path must
// match, so a ".off" suffix makes another file, and a matching path without the launcher-owned
// class isn't enough.
TEST(EntryFilters, LauncherOwnedPathIgnoresAsciiCaseAndSeparator) {
    Manifest m;
    m.files = {entry("system\\d3d9.dll", "launcher-owned"), entry("system/other.dll"),
               entry("system/\xc3\x89.dll", "launcher-owned")};
    EXPECT_TRUE(is_launcher_owned_path(m, "SYSTEM/D3D9.DLL"));
    EXPECT_TRUE(is_launcher_owned_path(m, "system\\d3d9.dll"));
    EXPECT_FALSE(is_launcher_owned_path(m, "system/other.dll"));
    EXPECT_FALSE(is_launcher_owned_path(m, "system/d3d9.dll.off"));
    EXPECT_FALSE(is_launcher_owned_path(m, "system/\xc3\xa9.dll"));  // only ASCII letters fold
    // The two bytes of the accented letter are the same here, so only ASCII letters differ and the
    // path matches.
    EXPECT_TRUE(is_launcher_owned_path(m, "System/\xc3\x89.DLL"));
}

TEST(EntryFilters, DefaultLayoutIsTheRecordDefault) {
    EXPECT_EQ(default_layout(), ManifestLayout::path);
    // The JSON names no layout, so the value read must come from the default; this keeps
    // default_layout() and the reader from drifting apart.
    auto read = deserialize_manifest(R"({"version":"1","base_url":"u","files":[],"launch":{"exe":"Vy.exe"}})");
    ASSERT_TRUE(read.ok()) << read.error().chain();
    EXPECT_EQ(read->layout, default_layout());
}

}  // namespace vy

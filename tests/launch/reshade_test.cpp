/*
 * Switches ReShade on and off in a temporary game folder and checks the files this leaves. The DLL
 * is live as d3d9.dll and parked as d3d9.dll.off; turning on renames it and edits the two ini
 * files, while turning off renames it back and leaves them alone. ini_upsert, a text-to-text edit,
 * is tested by itself first. Most later tests compare a snapshot of system/ with an expected set
 * of files, and the failure tests inject errno values into single file operations.
 */
#include "src/launch/reshade.h"

#include "platform/file_ops.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The ReShade.ini that the client carries, before the launcher fixes it.
const std::string shipped_settings =
    "[GENERAL]\r\n"
    "EffectSearchPaths=.\\reshade-shaders\\Shaders\r\n"
    "PerformanceMode=0\r\n"
    "\r\n"
    "[input]\r\n"
    "keyoverlay = 36,0,0,0\r\n"
    "KeyOverlay=1,0,0,0\r\n"
    "\r\n"
    "[OVERLAY]\r\n"
    "docking = 1\r\n"
    " Window =[Home]\r\n"
    "ShowFPS=1\r\n"
    "[STYLE]\r\n"
    "Docking=kept\r\n";

// What turning on makes of the shipped text. The first keyoverlay line is replaced under the
// spelling KeyOverlay and the second stays. PerformanceMode changes in place, and missing keys go
// to the end of their section, after its blank line. Docking and Window leave [OVERLAY], but the
// Docking in [STYLE] stays because it belongs to another section. [SCREENSHOT] is appended, and
// every CR LF becomes LF.
const std::string fixed_settings =
    "[GENERAL]\n"
    "EffectSearchPaths=.\\reshade-shaders\\Shaders\n"
    "PerformanceMode=1\n"
    "\n"
    "IntermediateCachePath=%TEMP%\\ReShade\n"
    "[input]\n"
    "KeyOverlay=0,0,0,0\n"
    "KeyOverlay=1,0,0,0\n"
    "\n"
    "KeyScreenshot=0,0,0,0\n"
    "[OVERLAY]\n"
    "ShowFPS=1\n"
    "[STYLE]\n"
    "Docking=kept\n"
    "[SCREENSHOT]\n"
    "SavePath=..\\Screenshot\n";

// Has no Techniques line, so turning on has something to add, and its strength of 1 differs from
// the 3 that later tests write.
const std::string shipped_preset = "PreprocessorDefinitions=\n[rj_sharpen.fx]\nsharp_strength=1.000000\n";

// What a set of files looks like: relative path to content.
using Files = std::map<std::string, std::string>;

// SetUp leaves system/ empty; each test places the DLL and ini files it needs.
class ReShade : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_ / "system"); }
    fs::path sys(const std::string& name) const { return dir_.path() / "system" / name; }
    void put(const std::string& name, const std::string& content) const { testing::put_file(sys(name), content); }
    // The marker keeps a missing file apart from an empty one.
    std::string read(const std::string& name) const { return testing::file_contents(sys(name)).value_or("<absent>"); }
    // Taking the whole folder means a comparison also catches stray files, such as a leftover
    // temporary or a second DLL name. It expects plain files only, as it reads every entry.
    Files system_files() const {
        Files files;
        for (const auto& e : fs::directory_iterator(dir_ / "system")) {
            files[e.path().filename().string()] = *testing::file_contents(e.path());
        }
        return files;
    }
    // The state before a first turn-on: the DLL under its parked name and both ini files unedited.
    void install_parked() {
        put("d3d9.dll.off", "DLL-BYTES");
        put("ReShade.ini", shipped_settings);
        put("ReShadePreset.ini", shipped_preset);
    }

    // The files a turn-on creates: none when everything on disk is already as it should be.
    std::vector<fs::path> files_written_by_turning_on() {
        // The turn-on really happens; the callback only takes notes. Renaming the DLL creates no
        // file, so it would not show in this list.
        std::vector<fs::path> writes;
        platform::ScopedFileFault record([&](platform::FileOp op, const fs::path& p) {
            if (op == platform::FileOp::create) writes.push_back(p);
            return 0;
        });
        EXPECT_TRUE(apply_reshade(dir_.path(), true).ok());
        return writes;
    }
    testing::TempDir dir_;
};

}  // namespace

TEST(IniUpsert, SetsTheFirstMatchingLineOrAddsIt) {
    struct Case {
        std::string text, section, key, value, expected;
    };
    // In these rows the result ends with LF just when the input did. "[A]\nx=1" gains an LF before
    // the appended [C], but the new last line k=v gets none.
    const Case cases[] = {
        // Replaced in place; every CR LF becomes LF, even when the value was already there.
        {"[A]\r\nk=1\r\n[B]\r\nk=2\r\n", "[B]", "k", "9", "[A]\nk=1\n[B]\nk=9\n"},
        {"[A]\r\nk=9\r\n", "[A]", "k", "9", "[A]\nk=9\n"},
        // Case and blanks do not matter for the names; the key is written as the caller spells it, and only
        // the first matching line changes.
        {"[input]\nkeyoverlay = 36\nKeyOverlay=1\n", "[INPUT]", "KeyOverlay", "0",
         "[input]\nKeyOverlay=0\nKeyOverlay=1\n"},
        {" [A] \n k \t= 1\n", "[a]", "K", "2", " [A] \nK=2\n"},
        // A missing key ends its section, after any blank lines; a missing section is appended.
        {"[A]\nx=1\n\n[B]\n", "[A]", "k", "v", "[A]\nx=1\n\nk=v\n[B]\n"},
        {"[A]\nx=1", "[C]", "k", "v", "[A]\nx=1\n[C]\nk=v"},
        {"", "[C]", "k", "v", "[C]\nk=v"},
        // Only the first of two equal sections is looked at.
        {"[A]\nx=1\n[A]\nk=old\n", "[A]", "k", "v", "[A]\nx=1\nk=v\n[A]\nk=old\n"},
        // The empty section is the part before the first header.
        {"T=old\n[A]\nT=other\n", "", "T", "new", "T=new\n[A]\nT=other\n"},
        {"x=1\n[A]\n", "", "T", "new", "x=1\nT=new\n[A]\n"},
        {"x=1", "", "T", "new", "x=1\nT=new"},
        // A header is any trimmed line opening with "["; a line without "=" is no key line.
        {"[A\nk\nk=1\n", "[A", "k", "2", "[A\nk\nk=2\n"},
        // A last line without LF keeps its CR.
        {"[A]\nx=1\r", "[A]", "k", "v", "[A]\nx=1\r\nk=v"},
        // Byte-order marks before the first header do not hide it; one mark stays.
        {"\xEF\xBB\xBF[A]\nx=1\n", "[A]", "k", "v", "\xEF\xBB\xBF[A]\nx=1\nk=v\n"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF[A]\nk=1\n", "[a]", "k", "2", "\xEF\xBB\xBF[A]\nk=2\n"},
        {"\xEF\xBB\xBFT=old\n[A]\n", "", "T", "new", "\xEF\xBB\xBFT=new\n[A]\n"},
    };
    for (const Case& c : cases) { EXPECT_EQ(ini_upsert(c.text, c.section, c.key, c.value), c.expected) << c.text; }
}

TEST_F(ReShade, TurningOnRenamesTheParkedDllAndFixesTheIniFiles) {
    install_parked();
    ASSERT_TRUE(apply_reshade(dir_.path(), true).ok());
    // Equality of the whole map also proves that d3d9.dll.off is gone, so the DLL was moved and
    // not copied. Techniques lands at the end of the part before the first header, hence after
    // PreprocessorDefinitions.
    EXPECT_EQ(system_files(), (Files{{"d3d9.dll", "DLL-BYTES"},
                                     {"ReShade.ini", fixed_settings},
                                     {"ReShadePreset.ini",
                                      "PreprocessorDefinitions=\nTechniques=rj_sharpen@rj_sharpen.fx\n"
                                      "[rj_sharpen.fx]\nsharp_strength=1.000000\n"}}));
    EXPECT_TRUE(reshade_enabled(dir_.path()));
}

// A byte-order mark before the first section: the edit finds the section and keeps the mark, and a file
// already fixed is left alone.
TEST_F(ReShade, AByteOrderMarkHidesNoSection) {
    const std::string mark = "\xEF\xBB\xBF";
    install_parked();
    put("ReShade.ini", mark + shipped_settings);
    // Here the mark stands directly before the only header, so Techniques has to go in between:
    // after the mark, before the section.
    put("ReShadePreset.ini", mark + "[rj_sharpen.fx]\nsharp_strength=3.5\n");
    // Read before any edit, so the reader has to get past the mark by itself.
    EXPECT_EQ(read_sharp_strength(dir_.path()), 3.5f);
    ASSERT_TRUE(apply_reshade(dir_.path(), true).ok());
    EXPECT_EQ(read("ReShade.ini"), mark + fixed_settings);
    EXPECT_EQ(read("ReShadePreset.ini"),
              mark + "Techniques=rj_sharpen@rj_sharpen.fx\n[rj_sharpen.fx]\nsharp_strength=3.5\n");
    // A second turn-on must see the marked files as finished; otherwise they would be rewritten
    // each time.
    EXPECT_TRUE(files_written_by_turning_on().empty());
}

TEST_F(ReShade, SettingsAlreadyFixedAreNotRewritten) {
    put("d3d9.dll", "DLL");
    put("ReShade.ini", fixed_settings);
    // The Techniques line is enough for the preset to count as fixed; the sharpening section may
    // be absent.
    put("ReShadePreset.ini", "Techniques=rj_sharpen@rj_sharpen.fx\n");
    EXPECT_TRUE(files_written_by_turning_on().empty());

    // The same values with CR LF line ends are written back with LF.
    std::string crlf;
    // Turns each LF into CR LF and copies every other character, so the text differs from
    // fixed_settings in its line ends alone.
    for (char c : fixed_settings) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    put("ReShade.ini", crlf);
    ASSERT_TRUE(apply_reshade(dir_.path(), true).ok());
    EXPECT_EQ(read("ReShade.ini"), fixed_settings);
}

TEST_F(ReShade, TurningOffParksTheDllAndLeavesTheIniFiles) {
    put("d3d9.dll", "NEW");
    // With both names present, the live DLL takes the parked name and replaces the older file
    // there.
    put("d3d9.dll.off", "OLD");
    put("ReShade.ini", shipped_settings);
    put("ReShadePreset.ini", shipped_preset);
    ASSERT_TRUE(apply_reshade(dir_.path(), false).ok());
    // The ini files keep their shipped bytes, CR LF included: turning off neither undoes nor makes
    // edits.
    EXPECT_EQ(
        system_files(),
        (Files{{"d3d9.dll.off", "NEW"}, {"ReShade.ini", shipped_settings}, {"ReShadePreset.ini", shipped_preset}}));
    EXPECT_FALSE(reshade_enabled(dir_.path()));
}

TEST_F(ReShade, OnOffOnKeepsEveryFile) {
    install_parked();
    // Starts from settings that are already fixed, leaving the preset as the only ini file for the
    // first turn-on to edit.
    put("ReShade.ini", fixed_settings);
    ASSERT_TRUE(apply_reshade(dir_.path(), true).ok());
    const Files on = system_files();
    ASSERT_TRUE(apply_reshade(dir_.path(), false).ok());
    // The expected parked state is derived from the live one: the same files and bytes, with only
    // the DLL's name changed.
    Files off = on;
    off["d3d9.dll.off"] = off["d3d9.dll"];
    off.erase("d3d9.dll");
    EXPECT_EQ(system_files(), off);
    ASSERT_TRUE(apply_reshade(dir_.path(), false).ok());  // already off: nothing moves
    EXPECT_EQ(system_files(), off);
    ASSERT_TRUE(apply_reshade(dir_.path(), true).ok());
    // The ini edits are already in place, so this turn-on must bring back exactly the first
    // result, with no line added twice.
    EXPECT_EQ(system_files(), on);
}

TEST_F(ReShade, WithoutTheDllNothingChanges) {
    // Unfixed settings are used on purpose: an edit made despite the missing DLL would change the
    // snapshot.
    put("ReShade.ini", shipped_settings);
    put("ReShadePreset.ini", shipped_preset);
    const Files before = system_files();
    // A missing DLL is no error in either direction; both calls succeed and do nothing.
    ASSERT_TRUE(apply_reshade(dir_.path(), true).ok());
    ASSERT_TRUE(apply_reshade(dir_.path(), false).ok());
    EXPECT_EQ(system_files(), before);
}

TEST_F(ReShade, UnreadableSettingsAreSkippedAndThePresetStillRuns) {
    put("d3d9.dll", "DLL");
    put("ReShade.ini", "[GENERAL]\n\xff\xfe\n");  // not UTF-8
    put("ReShadePreset.ini", "");
    // Settings that cannot be decoded do not fail the turn-on, and their bytes must come through
    // unchanged.
    ASSERT_TRUE(apply_reshade(dir_.path(), true).ok());
    EXPECT_EQ(read("ReShade.ini"), "[GENERAL]\n\xff\xfe\n");
    // An empty preset becomes the single line with no LF after it, as the input had none.
    EXPECT_EQ(read("ReShadePreset.ini"), "Techniques=rj_sharpen@rj_sharpen.fx");
}

TEST_F(ReShade, FailuresNameTheFileAndKeepTheOsErrorBehind) {
    // An error names the target of the rename: d3d9.dll when turning on, d3d9.dll.off when turning
    // off.
    const fs::path dll = sys("d3d9.dll"), off = sys("d3d9.dll.off"), preset = sys("ReShadePreset.ini");
    const std::string no_permission = ": нет прав доступа / no permission";
    put("d3d9.dll.off", "DLL");
    {
        platform::ScopedFileFault fault(
            [](platform::FileOp op, const fs::path&) { return op == platform::FileOp::rename ? EACCES : 0; });
        auto on = apply_reshade(dir_.path(), true);
        ASSERT_FALSE(on.ok());
        // display() ends with the translated reason, while chain() goes on with the system's own
        // text and number.
        EXPECT_EQ(on.error().display(), "включение ReShade: " + dll.string() + no_permission);
        EXPECT_EQ(on.error().chain(),
                  "включение ReShade: " + dll.string() + no_permission + ": Permission denied (os error 13)");
    }
    // Sets up the opposite direction by hand, between the two faults. It also needs the failed
    // turn-on to have left the DLL parked, or there would be nothing to rename.
    std::filesystem::rename(off, dll);
    {
        platform::ScopedFileFault fault(
            [](platform::FileOp op, const fs::path&) { return op == platform::FileOp::rename ? EACCES : 0; });
        auto parked = apply_reshade(dir_.path(), false);
        ASSERT_FALSE(parked.ok());
        EXPECT_EQ(parked.error().display(), "выключение ReShade: " + off.string() + no_permission);
    }

    // ReShade.ini that cannot be written is reported; the preset is still edited. A preset that cannot be
    // written is the operation's error.
    put("ReShade.ini", shipped_settings);
    put("ReShadePreset.ini", shipped_preset);
    {
        // The DLL still has its live name after the failed turn-off, so this turn-on gets past
        // that step and meets the fault at ReShade.ini.
        platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& p) {
            return op == platform::FileOp::rename && p == sys("ReShade.ini") ? EIO : 0;
        });
        // The capture has to start before the call and be collected right after it, so that only
        // this turn-on's message is compared.
        CaptureStderr();
        ASSERT_TRUE(apply_reshade(dir_.path(), true).ok());
        EXPECT_EQ(GetCapturedStderr(), "ReShade.ini: Input/output error (os error 5)\n");
        EXPECT_NE(read("ReShadePreset.ini"), shipped_preset);
    }
    // The two failures differ in wording: one names reading, the other writing. A failed rename
    // counts as writing, since it is the last step of replacing the preset.
    for (const platform::FileOp failing : {platform::FileOp::read, platform::FileOp::rename}) {
        platform::ScopedFileFault fault(
            [&](platform::FileOp op, const fs::path& p) { return p == preset && op == failing ? EIO : 0; });
        // 3 differs from the stored 1.000000, so there is a change to write and the rename fault
        // is reached.
        auto sharpen = apply_sharpen(dir_.path(), 3);
        ASSERT_FALSE(sharpen.ok());
        EXPECT_EQ(sharpen.error().display(),
                  (failing == platform::FileOp::read ? "чтение " : "запись ") + preset.string());
    }
}

TEST_F(ReShade, SharpenIsClampedAndWrittenWithSixDecimals) {
    struct Case {
        float strength;
        std::string written;
    };
    // Finite values are held to 0 through 4, so 7.5 gives 4 and -1 gives 0. NaN and both
    // infinities become 2 instead; infinity is not pulled to the nearest limit.
    const Case cases[] = {{7.5f, "4.000000"},      {-1.0f, "0.000000"}, {NAN, "2.000000"},  {INFINITY, "2.000000"},
                          {-INFINITY, "2.000000"}, {2.0f, "2.000000"},  {0.1f, "0.100000"}, {3.25f, "3.250000"}};
    for (const Case& c : cases) {
        // Restores the shipped preset so that each row starts from 1.000000 and not from the
        // previous row's result.
        put("ReShadePreset.ini", shipped_preset);
        ASSERT_TRUE(apply_sharpen(dir_.path(), c.strength).ok());
        // Only the strength line changes; setting the strength adds no Techniques line, which is
        // left to turning on.
        EXPECT_EQ(read("ReShadePreset.ini"),
                  "PreprocessorDefinitions=\n[rj_sharpen.fx]\nsharp_strength=" + c.written + "\n")
            << c.strength;
    }
    put("ReShadePreset.ini", "[Other]\nx=1\n");
    // A preset without the sharpening section gets it appended, with the other section kept as it
    // was.
    ASSERT_TRUE(apply_sharpen(dir_.path(), 1).ok());
    EXPECT_EQ(read("ReShadePreset.ini"), "[Other]\nx=1\n[rj_sharpen.fx]\nsharp_strength=1.000000\n");

    fs::remove(sys("ReShadePreset.ini"));
    ASSERT_TRUE(apply_sharpen(dir_.path(), 1).ok());
    EXPECT_EQ(read("ReShadePreset.ini"), "<absent>");  // never created
}

TEST_F(ReShade, ReadsTheFirstStrengthOfTheSharpeningSection) {
    struct Case {
        std::string preset;
        std::optional<float> strength;
    };
    // The first sharp_strength line in the section decides, even when it is no number: "abc"
    // followed by 3 gives nullopt, not 3. The whole value must parse, so "3,5" is refused and not
    // read as 3. The key counts only inside its own section, not before it or in another one.
    const Case cases[] = {
        {"[RJ_SHARPEN.FX]\n  sharp_strength = 3.5 \r\n", 3.5f},
        {"[rj_sharpen.fx]\nsharp_strength=7.5\n", 7.5f},  // as it stands, not clamped
        {"[rj_sharpen.fx]\nsharp_strength=+1e1\n", 10.0f},
        {"[rj_sharpen.fx]\nsharp_strength=.5\n", 0.5f},
        {"[rj_sharpen.fx]\nsharp_strength=abc\nsharp_strength=3\n", std::nullopt},
        {"[rj_sharpen.fx]\nsharp_strength=\n", std::nullopt},
        {"[rj_sharpen.fx]\nsharp_strength=3,5\n", std::nullopt},
        {"sharp_strength=3\n[Other]\nsharp_strength=3\n", std::nullopt},
        {"[rj_sharpen.fx]\n[x]\nsharp_strength=3\n", std::nullopt},
        {"[rj_sharpen.fx]\nstrength=1\n", std::nullopt},
    };
    for (const Case& c : cases) {
        put("ReShadePreset.ini", c.preset);
        EXPECT_EQ(read_sharp_strength(dir_.path()), c.strength) << c.preset;
    }
    put("ReShadePreset.ini", "[rj_sharpen.fx]\nsharp_strength=1e60\n");
    // 1e60 is beyond the largest float, about 3.4e38. It reads as infinity and not as nullopt,
    // unlike text that is no number.
    EXPECT_EQ(read_sharp_strength(dir_.path()), INFINITY);
    fs::remove(sys("ReShadePreset.ini"));
    // A missing preset gives the same nullopt as an unusable value, so a caller cannot tell the
    // two apart.
    EXPECT_EQ(read_sharp_strength(dir_.path()), std::nullopt);
}

TEST_F(ReShade, TheSettingsStepTouchesOnlyLauncherOwnedReShade) {
    install_parked();
    const Files before = system_files();
    SettingsReport report;
    // With false as the fourth argument neither direction may touch a file, though the parked DLL
    // and unfixed ini files leave plenty to do.
    apply_reshade_settings(dir_.path(), true, 3, false, report);
    apply_reshade_settings(dir_.path(), false, 3, false, report);
    EXPECT_EQ(system_files(), before);

    // A failed turn-on is reported and the strength is still written.
    // (The preset itself is written through its own temporary name, which the fault leaves alone.)
    platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& p) {
        return op == platform::FileOp::rename && p != sys("ReShadePreset.ini") ? EACCES : 0;
    });
    CaptureStderr();
    apply_reshade_settings(dir_.path(), true, 3, true, report);
    EXPECT_EQ(GetCapturedStderr(),
              "apply reshade: включение ReShade: " + sys("d3d9.dll").string() + ": нет прав доступа / no permission\n");
    // The new strength is there but no Techniques line: the failed turn-on ended before it edited
    // the preset.
    EXPECT_EQ(read("ReShadePreset.ini"), "PreprocessorDefinitions=\n[rj_sharpen.fx]\nsharp_strength=3.000000\n");
}

}  // namespace vy

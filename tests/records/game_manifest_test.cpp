/*
 * Checks how a game manifest and a launcher release are read from JSON: the defaults of optional
 * fields, the accepted forms and the exact message of each refusal. Most manifests come from
 * manifest_with, which puts extra members into a valid one, or are spelled out in full; the reader
 * returns either the record or an error. Messages end in a position, which without_position cuts
 * off so that the tables can hold the reason alone. Records may be objects or arrays in field
 * order, and the last test pins the numbers behind that order.
 */
#include "records/game_manifest.h"

#include <gtest/gtest.h>

namespace vy {
namespace {

// Cuts at the first " at line "; a message without it is returned whole, so a missing position has
// to be checked separately.
std::string without_position(const std::string& text) {
    const auto at = text.find(" at line ");
    return at == std::string::npos ? text : text.substr(0, at);
}

const char* entry = R"({"path":"system/Vy.exe","size":10,"sha256":"ab"})";

// `extra` is one or more raw JSON members without a leading comma; the comma is added here, and
// left out when `extra` is empty. The members land at the end of the top-level object, after
// version, base_url, files and launch, so repeating one of those names produces a duplicate field.
std::string manifest_with(const std::string& extra) {
    return std::string(R"({"version":"1.0","base_url":"https://cdn/","files":[)") + entry +
           R"(],"launch":{"exe":"system/Vy.exe"})" + (extra.empty() ? "" : "," + extra) + "}";
}

}  // namespace

TEST(ManifestRead, DefaultsAndOptionalFields) {
    // An unknown key is skipped together with its whole nested value and leaves no trace in the
    // result.
    auto m = deserialize_manifest(manifest_with(R"("Unknown":{"a":[1,{"b":[]}]})"));
    ASSERT_TRUE(m.ok()) << m.error().display();
    EXPECT_EQ(m->layout, ManifestLayout::path);
    EXPECT_TRUE(m->base_urls.empty());
    EXPECT_TRUE(m->critical.empty());
    EXPECT_TRUE(m->delete_paths.empty());
    EXPECT_FALSE(m->base_version);
    ASSERT_EQ(m->files.size(), 1u);
    EXPECT_EQ(m->files[0], (FileEntry{"system/Vy.exe", 10, "ab", {}, {}, {}, FileCompression::none, {}, false}));
    EXPECT_EQ(m->launch.exe, "system/Vy.exe");
    EXPECT_TRUE(m->launch.args.empty());
    EXPECT_FALSE(m->launch.cwd);

    // Every optional field is given at least once. The launch array is read by position as exe,
    // args and cwd; the second file entry stops after path, size and sha256, and its other six
    // fields take their defaults. A null md5 reads as absent, csize holds the largest u64, and
    // blanks and a newline after the closing brace are accepted.
    auto full = deserialize_manifest(
        R"({"version":"2","base_url":"b","base_urls":["m1","m2"],"layout":"cas","critical":["system/*.dll"],)"
        R"("delete":["old/"],"base_version":"1","launch":["system/Vy.exe",["-a"],"system"],"files":[)"
        R"({"path":"p","size":1,"sha256":"s","md5":null,"class":"optional","group":"lang-ru","comp":"zstd",)"
        R"("csize":18446744073709551615,"rehash":true},["q",2,"t"]]}   )"
        "\n");
    ASSERT_TRUE(full.ok()) << full.error().display();
    EXPECT_EQ(full->base_urls, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(full->layout, ManifestLayout::cas);
    EXPECT_EQ(full->delete_paths, (std::vector<std::string>{"old/"}));
    EXPECT_EQ(full->base_version, "1");
    EXPECT_EQ(full->launch, (LaunchSpec{"system/Vy.exe", {"-a"}, "system"}));
    EXPECT_EQ(
        full->files[0],
        (FileEntry{"p", 1, "s", {}, "optional", "lang-ru", FileCompression::zstd, 18446744073709551615ull, true}));
    EXPECT_EQ(full->files[1], (FileEntry{"q", 2, "t", {}, {}, {}, FileCompression::none, {}, false}));

    // The whole manifest as an array with eight of its nine elements: only the last, base_version,
    // is left out, and it reads as absent.
    auto array_form = deserialize_manifest(
        R"(["1","b",[],"path",[],[],[],{"exe":"x"}])");
    ASSERT_TRUE(array_form.ok()) << array_form.error().display();
    EXPECT_FALSE(array_form->base_version);
    EXPECT_TRUE(array_form->files.empty());
}

// Only the known texts choose a layout or a compression, byte for byte; any other text is read without complaint
// as the path layout or a plain file.
TEST(ManifestRead, LayoutAndCompressionTexts) {
    // The texts carry their own JSON quotes because they are pasted in as raw values. Capitals, a
    // trailing space and the empty text all miss the known names and give the path layout.
    const std::pair<const char*, ManifestLayout> layouts[] = {
        {R"("path")", ManifestLayout::path},
        {R"("cas")", ManifestLayout::cas},
        {R"("cas-sharded")", ManifestLayout::cas_sharded},
        {R"("cas-multi")", ManifestLayout::cas_multi},
        {R"("CAS")", ManifestLayout::path},
        {R"("CAS-MULTI")", ManifestLayout::path},
        {R"("cas-multi ")", ManifestLayout::path},
        {R"("")", ManifestLayout::path},
    };
    for (const auto& [text, layout] : layouts) {
        auto m = deserialize_manifest(manifest_with(std::string(R"("layout":)") + text));
        ASSERT_TRUE(m.ok()) << text << ": " << m.error().display();
        EXPECT_EQ(m->layout, layout) << text;
    }

    // Null is accepted here and means a plain file, whereas a null layout is refused in the table
    // further down.
    const std::pair<const char*, FileCompression> comps[] = {
        {R"("zstd")", FileCompression::zstd}, {R"("ZSTD")", FileCompression::none},
        {R"("gzip")", FileCompression::none}, {R"("")", FileCompression::none},
        {"null", FileCompression::none},
    };
    for (const auto& [text, comp] : comps) {
        auto m = deserialize_manifest(R"({"version":"1","base_url":"b","launch":{"exe":"x"},"files":[)"
                                      R"({"path":"p","size":1,"sha256":"s","comp":)" +
                                      std::string(text) + "}]}");
        ASSERT_TRUE(m.ok()) << text << ": " << m.error().display();
        EXPECT_EQ(m->files.at(0).comp, comp) << text;
    }
    // The leniency covers unknown texts only: a value of another JSON kind refuses the whole
    // manifest.
    auto wrong_kind = deserialize_manifest(
        R"({"version":"1","base_url":"b","launch":{"exe":"x"},"files":[{"path":"p","size":1,"sha256":"s","comp":1}]})");
    ASSERT_FALSE(wrong_kind.ok());
    EXPECT_EQ(without_position(wrong_kind.error().display()), "invalid type: integer `1`, expected a string");

    // The manifest's text of each layout reads back as the same layout.
    for (const auto layout :
         {ManifestLayout::path, ManifestLayout::cas, ManifestLayout::cas_sharded, ManifestLayout::cas_multi}) {
        EXPECT_EQ(layout_of_text(layout_text(layout)), layout);
    }
}

TEST(ManifestRead, RefusalsTable) {
    struct Case {
        std::string name, text, error;
    };
    // Several rows hang on a detail. A field counts as seen even when its value was null, so
    // base_version after a null one is a duplicate. With both version and files missing, version
    // is the one named. 18446744073709551616 is one past the largest u64, so it is read as a
    // floating point number and refused as such. In the array that is too long, nine elements are
    // taken and the tenth becomes trailing characters. A skipped unknown key must still hold
    // well-formed JSON.
    const Case cases[] = {
        {"layout null", manifest_with(R"("layout":null)"), "invalid type: null, expected a string"},
        {"rehash null", R"({"version":"1","base_url":"b","launch":{"exe":"x"},"files":[{"path":"p","size":1,"sha256":"s","rehash":null}]})",
         "invalid type: null, expected a boolean"},
        {"files twice", manifest_with(R"("files":[])"), "duplicate field `files`"},
        {"optional repeated after null", manifest_with(R"("base_version":null,"base_version":"1")"),
         "duplicate field `base_version`"},
        {"version and files missing", R"({"base_url":"b","launch":{"exe":"x"}})", "missing field `version`"},
        {"negative size", R"({"version":"1","base_url":"b","launch":{"exe":"x"},"files":[{"path":"p","size":-1,"sha256":"s"}]})",
         "invalid value: integer `-1`, expected u64"},
        {"fractional size", R"({"version":"1","base_url":"b","launch":{"exe":"x"},"files":[{"path":"p","size":1.5,"sha256":"s"}]})",
         "invalid type: floating point `1.5`, expected u64"},
        {"size as text", R"({"version":"1","base_url":"b","launch":{"exe":"x"},"files":[{"path":"p","size":"1","sha256":"s"}]})",
         "invalid type: string \"1\", expected u64"},
        {"size beyond u64", R"({"version":"1","base_url":"b","launch":{"exe":"x"},"files":[{"path":"p","size":18446744073709551616,"sha256":"s"}]})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {"array of three", R"(["1","b",[]])", "invalid length 4, expected struct Manifest with 9 elements"},
        {"array too long", R"(["1","b",[],"path",[],[],[],{"exe":"x"},null,1])", "trailing characters"},
        {"entry array too short", R"({"version":"1","base_url":"b","launch":{"exe":"x"},"files":[["p",1]]})",
         "invalid length 2, expected struct FileEntry with 9 elements"},
        {"files not a list", R"({"version":"1","base_url":"b","files":{"a":1},"launch":{"exe":"x"}})",
         "invalid type: map, expected a sequence"},
        {"launch missing exe", R"({"version":"1","base_url":"b","files":[],"launch":{"args":[]}})", "missing field `exe`"},
        {"launch as text", R"({"version":"1","base_url":"b","files":[],"launch":"x"})",
         "invalid type: string \"x\", expected struct LaunchSpec"},
        {"unknown key with malformed value", manifest_with(R"("x":[1,)"), "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
        {"capital key only", R"({"Version":"1","base_url":"b","files":[],"launch":{"exe":"x"}})", "missing field `version`"},
        {"second value", manifest_with("") + "{}", "trailing characters"},
        {"whole body a number", "5", "invalid type: integer `5`, expected struct Manifest"},
    };
    for (const Case& c : cases) {
        auto r = deserialize_manifest(c.text);
        // A row that is wrongly accepted has no error to read, so the test stops here instead of
        // going on to error().
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(without_position(r.error().display()), c.error) << c.name << ": " << r.error().display();
        // Looks at the full message, since the comparison above would pass just as well if the
        // position were missing.
        EXPECT_NE(r.error().display().find(" at line "), std::string::npos) << c.name;
    }
}

// In the object form size may be left out and becomes 0; in the array form it is the fourth
// element, here 5. An array of two lacks sha256 and is refused with its length.
TEST(LauncherReleaseRead, FormsAndRefusals) {
    auto r = deserialize_launcher_release(R"({"version":"0.16.0","exe_url":"https://cdn/l.exe","sha256":"aa"})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (LauncherRelease{"0.16.0", "https://cdn/l.exe", "aa", 0}));
    auto arr = deserialize_launcher_release(R"(["1","u","s",5])");
    ASSERT_TRUE(arr.ok());
    EXPECT_EQ(arr->size, 5u);
    EXPECT_EQ(without_position(deserialize_launcher_release(R"("text")").error().display()),
              "invalid type: string \"text\", expected struct LauncherRelease");
    EXPECT_EQ(without_position(deserialize_launcher_release(R"(["1","u"])").error().display()),
              "invalid length 2, expected struct LauncherRelease with 4 elements");
}

// The number is the field's place in the array form, counted from 0: base_version and rehash are
// the ninth elements of their records, hence 8. Keys match exactly, so another case, a trailing
// space or a mere beginning such as "md" for md5 gives no field.
TEST(ManifestFieldVisitors, ExactKeys) {
    EXPECT_EQ(visit_manifest_field("version"), 0u);
    EXPECT_EQ(visit_manifest_field("base_version"), 8u);
    EXPECT_EQ(visit_manifest_field("Version"), std::nullopt);
    EXPECT_EQ(visit_manifest_field("files "), std::nullopt);
    EXPECT_EQ(visit_file_entry_field("class"), 4u);
    EXPECT_EQ(visit_file_entry_field("rehash"), 8u);
    EXPECT_EQ(visit_file_entry_field("md"), std::nullopt);
}

}  // namespace vy

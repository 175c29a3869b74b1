/*
 * Builds filters with dialog_filter and puts file names to GTK's own matching, so the tests cover
 * what the dialog would list and not how the patterns are spelled.
 */
#include "platform/linux/file_dialog_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vy::platform {
namespace {

// Asks GTK's own filter whether the dialog would list a file of that name.
bool lists(GtkFileFilter* filter, const char* file_name) {
    GtkFileFilterInfo info{};
    // Tells GTK which fields of the struct are filled in.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = file_name;
    return gtk_file_filter_filter(filter, &info);
}

// A name matches by its ending with the dot: "photo.jpeg.zip" and a bare "png" are not listed,
// ".jpg" is.
TEST(FileDialogFilter, ListsTheReportKindsInAnyLetterCaseAndAllFilesUnderStar) {
    // A new filter has a floating reference; sinking it makes the test the owner, so the unref at
    // the end releases it.
    GtkFileFilter* kinds =
        g_object_ref_sink(dialog_filter("Files", {"png", "jpg", "jpeg", "webp", "gif", "txt", "log", "json"}));
    GtkFileFilter* all = g_object_ref_sink(dialog_filter("All files", {"*"}));
    EXPECT_STREQ(gtk_file_filter_get_name(kinds), "Files");
    struct Case {
        const char* name;
        bool kind, any;
    };
    const Case cases[] = {
        {"IMG_0001.JPG", true, true}, {"SHOT.PNG", true, true},      {"shot.png", true, true},
        {"Crash.Log", true, true},    {"settings.JsOn", true, true}, {"photo.jpeg.zip", false, true},
        {"README", false, true},      {"png", false, true},          {".jpg", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lists(kinds, c.name), c.kind) << c.name;
        EXPECT_EQ(lists(all, c.name), c.any) << c.name;
    }
    g_object_unref(kinds);
    g_object_unref(all);
}

TEST(FileDialogFilter, AGlobCharacterFromThePageMeansItself) {
    // Read as glob patterns, "t?t" would also match txt and "[a]" would match a plain a.
    GtkFileFilter* odd = g_object_ref_sink(dialog_filter("odd", {"t?t", "[a]", "7z"}));
    EXPECT_TRUE(lists(odd, "x.t?t"));
    EXPECT_FALSE(lists(odd, "x.txt"));
    EXPECT_TRUE(lists(odd, "x.[A]"));
    EXPECT_FALSE(lists(odd, "x.a"));
    EXPECT_TRUE(lists(odd, "backup.7Z"));
    g_object_unref(odd);
}

}  // namespace
}  // namespace vy::platform

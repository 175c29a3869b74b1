// The page the program carries: the root page the shell opens, every file of the folder it was built from,
// unchanged, and every file that the page's own files name, so that nothing the page loads is missing.
#include "platform/embedded_files.h"

#include "tests/fixtures/file_contents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vy::platform {
EmbeddedTable frontend_files();
}

namespace vy {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Files by their path of the page's origin ("/index.html"), with their plain bytes.
using PageFiles = std::map<std::string, std::string>;

PageFiles folder_files(const fs::path& root) {
    PageFiles files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files["/" + fs::relative(entry.path(), root).generic_string()] = testing::file_text(entry.path());
        }
    }
    return files;
}

PageFiles table_files(platform::EmbeddedTable table) {
    PageFiles files;
    for (const platform::EmbeddedFile& file : table) {
        auto plain = platform::decompress(file);
        if (!plain) ADD_FAILURE() << std::string(file.path) << " does not decompress";
        files[std::string(file.path)] = plain.value_or("");
    }
    return files;
}

// The kinds of file a page loads: scripts, styles, pages, data, fonts and pictures.
constexpr std::array<std::string_view, 18> loaded_kinds = {".js",    ".mjs",  ".css", ".html", ".json", ".wasm",
                                                           ".woff2", ".woff", ".ttf", ".otf",  ".webp", ".png",
                                                           ".jpg",   ".jpeg", ".gif", ".svg",  ".ico",  ".avif"};

bool names_a_loaded_kind(std::string_view path) {
    for (std::string_view kind : loaded_kinds) {
        if (path.ends_with(kind)) return true;
    }
    return false;
}

// Paths the scripts name that are no file of the page: the browser's own notification icon, given only
// outside the launcher, and the files the development mocks answer for the file dialogs.
constexpr std::array<std::string_view, 2> not_page_files = {"/icons/128x128.png", "/home/dev/"};

bool is_not_a_page_file(std::string_view path) {
    for (std::string_view name : not_page_files) {
        if (name.ends_with('/') ? path.starts_with(name) : path == name) return true;
    }
    return false;
}

std::string resolved(std::string_view naming_file, std::string_view named) {
    if (named.starts_with('/')) return fs::path(named).lexically_normal().generic_string();
    return (fs::path(naming_file).parent_path() / named).lexically_normal().generic_string();
}

bool is_own_path(std::string_view value) {
    return (value.starts_with('/') && !value.starts_with("//")) || value.starts_with("./") || value.starts_with("../");
}

// What a root page loads: its src, href, srcset and imagesrcset attributes (a set's first word per entry).
std::vector<std::string> html_loads(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view attribute : {"src", "href", "srcset", "imagesrcset"}) {
        const std::string opening = std::string(attribute) + "=";
        for (std::size_t at = text.find(opening); at != std::string_view::npos; at = text.find(opening, at + 1)) {
            const std::size_t start = at + opening.size();
            if (at == 0 || !std::isspace(static_cast<unsigned char>(text[at - 1])) || start >= text.size()) continue;
            const char quote = text[start];
            if (quote != '"' && quote != '\'') continue;
            const std::size_t end = text.find(quote, start + 1);
            if (end == std::string_view::npos) continue;
            std::string_view value = text.substr(start + 1, end - start - 1);
            if (!attribute.ends_with("srcset")) {
                out.emplace_back(value);
                continue;
            }
            for (std::size_t from = 0; from < value.size();) {
                const std::size_t comma = std::min(value.find(',', from), value.size());
                std::string_view entry = value.substr(from, comma - from);
                const std::size_t word = entry.find_first_not_of(" \t\n");
                if (word != std::string_view::npos) {
                    entry.remove_prefix(word);
                    out.emplace_back(entry.substr(0, entry.find_first_of(" \t\n")));
                }
                from = comma + 1;
            }
        }
    }
    return out;
}

// What a stylesheet loads: every url(...), quoted or not.
std::vector<std::string> css_loads(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t at = text.find("url("); at != std::string_view::npos; at = text.find("url(", at + 1)) {
        std::size_t start = at + 4;
        std::size_t end;
        if (start < text.size() && (text[start] == '"' || text[start] == '\'')) {
            end = text.find(text[start], start + 1);
            ++start;
        } else {
            end = text.find(')', start);
        }
        if (end == std::string_view::npos) break;
        out.emplace_back(text.substr(start, end - start));
    }
    return out;
}

// What a script names of our origin: the words between the delimiters of minified code that are paths
// ("./chunk-hash.js" of an import, "/brand/mark.webp" of a picture). Regular expressions and arithmetic
// are left out by the characters a path may hold.
std::vector<std::string> script_names(std::string_view text) {
    static constexpr std::string_view delimiters = " \t\r\n\"'`()[]{},;=+:?!<>|&*";
    static constexpr std::string_view path_characters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./@~%";
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_of(delimiters, at), text.size());
        const std::string_view word = text.substr(at, end - at);
        if (is_own_path(word) && word.find_first_not_of(path_characters) == std::string_view::npos) {
            out.emplace_back(word);
        }
        at = end + 1;
    }
    return out;
}

// Every file the page's own files name that is not among them, and every file a root page or stylesheet
// loads from elsewhere (the page's look is its own: scripts, styles, fonts and pictures come with it).
std::vector<std::string> reference_faults(const PageFiles& files) {
    std::vector<std::string> faults;
    for (const auto& [path, text] : files) {
        const bool script = path.ends_with(".js") || path.ends_with(".mjs");
        std::vector<std::string> named;
        if (path.ends_with(".html"))
            named = html_loads(text);
        else if (path.ends_with(".css"))
            named = css_loads(text);
        else if (script)
            named = script_names(text);
        for (const std::string& value : named) {
            if (value.starts_with("data:") || value.starts_with('#')) continue;
            if (!is_own_path(value) && (value.find("://") != std::string::npos || value.starts_with("//"))) {
                faults.push_back(path + " loads " + value + " from outside the page");
                continue;
            }
            const std::string target = resolved(path, value.substr(0, value.find_first_of("?#")));
            if (!names_a_loaded_kind(target) || (script && is_not_a_page_file(target))) continue;
            if (!files.contains(target)) faults.push_back(path + " names " + target + ", which is not embedded");
        }
    }
    return faults;
}

}  // namespace

// The shell opens the window on "index.html" of the embedded files; no other name is the shell's own.
TEST(EmbeddedPage, HoldsTheRootPageTheShellOpens) {
    const platform::EmbeddedFile* root = platform::find_embedded(platform::frontend_files(), "/index.html");
    ASSERT_NE(root, nullptr);
    const auto page = platform::decompress(*root);
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find("<html lang=\"ru\""), std::string::npos);
}

// The table is the built folder: no file of the build is left out, none is carried that the build no longer
// makes, and each is carried byte for byte.
TEST(EmbeddedPage, CarriesEveryFileOfTheBuildUnchanged) {
    const PageFiles built = folder_files(VY_PAGE_FOLDER);
    const PageFiles carried = table_files(platform::frontend_files());
    ASSERT_FALSE(built.empty());
    std::vector<std::string> faults;
    for (const auto& [path, bytes] : built) {
        const auto it = carried.find(path);
        if (it == carried.end())
            faults.push_back(path + " is not embedded");
        else if (it->second != bytes)
            faults.push_back(path + " is embedded with other bytes");
    }
    for (const auto& [path, bytes] : carried) {
        if (!built.contains(path)) faults.push_back(path + " is embedded but not built");
    }
    EXPECT_THAT(faults, IsEmpty()) << "rebuild the page and then the program when the build is newer";
}

TEST(EmbeddedPage, EveryFileThePageNamesIsEmbedded) {
    EXPECT_THAT(reference_faults(table_files(platform::frontend_files())), IsEmpty());
}

// The check itself, on a small page that names a missing file in each way the built page names files, and
// loads two files from elsewhere; what it may not count as a file (a data address, a regular expression, a
// division, an address the script asks for by a command) stays out.
TEST(EmbeddedPage, NamesEveryMissingFileAndEveryOutsideLoad) {
    const PageFiles page = {
        {"/index.html",
         "<html lang=\"ru\"><head>\n"
         "<script type=\"module\" crossorigin src=\"/assets/index-Aa1_bC2d.js\"></script>\n"
         "<link rel=\"modulepreload\" href=\"/assets/gone-Ee3-fF4g.js\">\n"
         "<link rel=\"stylesheet\" href=\"/assets/index-Hh5iI6jJ.css\">\n"
         "<link rel=\"preload\" as=\"image\" href=\"/scene/base.webp\" "
         "imagesrcset=\"/scene/base.webp 1x, /scene/base@2x.webp 2x\" />\n"
         "<link rel=\"stylesheet\" href=\"https://fonts.example/face.css\">\n"
         "</head></html>"},
        {"/assets/index-Aa1_bC2d.js",
         "import{a as b}from\"./bell-Kk7lL8mM.js\";const v=()=>import(\"./View-Nn9oO0pP.js\");"
         "const m={src:\"/brand/mark.webp\",srcSet:\"/brand/mark@2x.webp 2x\"};let q=w/n.js;"
         "const r=/\\/x\\.css$/;api.siteGet(\"https://site.example/pic.webp\");"},
        {"/assets/bell-Kk7lL8mM.js", "export const a=1;"},
        {"/assets/index-Hh5iI6jJ.css",
         "@font-face{src:url(/assets/face-Qq1rR2sS.woff2) format(\"woff2\")}.a{background:url(\"/brand/cap.webp\")}"
         ".b{background:url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'/%3E\")}"
         ".c{background:url(https://cdn.example/moon.webp)}"},
        {"/scene/base.webp", "RIFF"},
        {"/brand/mark.webp", "RIFF"},
    };
    EXPECT_THAT(
        reference_faults(page),
        UnorderedElementsAre("/index.html names /assets/gone-Ee3-fF4g.js, which is not embedded",
                             "/index.html names /scene/base@2x.webp, which is not embedded",
                             "/index.html loads https://fonts.example/face.css from outside the page",
                             "/assets/index-Aa1_bC2d.js names /assets/View-Nn9oO0pP.js, which is not embedded",
                             "/assets/index-Aa1_bC2d.js names /brand/mark@2x.webp, which is not embedded",
                             "/assets/index-Hh5iI6jJ.css names /assets/face-Qq1rR2sS.woff2, which is not embedded",
                             "/assets/index-Hh5iI6jJ.css names /brand/cap.webp, which is not embedded",
                             "/assets/index-Hh5iI6jJ.css loads https://cdn.example/moon.webp from outside the page"));
}

}  // namespace vy

/*
 * Builds a GTK file filter from a name and a list of extensions, turning each extension into a
 * glob that matches its letters in either case.
 */
#include "platform/linux/file_dialog_filter.h"

namespace vy::platform {

std::string extension_pattern(std::string_view extension) {
    if (extension == "*") return "*";
    std::string pattern = "*.";
    for (const char c : extension) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        // Only ASCII letters become a pair of cases: "jp2" gives "*.[jJ][pP]2". Other bytes, such
        // as those of UTF-8 letters, match just as given.
        if (lower || upper) {
            const char other = static_cast<char>(lower ? c - 'a' + 'A' : c - 'A' + 'a');
            pattern += '[';
            pattern += c;
            pattern += other;
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // A glob character from the page means itself.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

GtkFileFilter* dialog_filter(const std::string& name, const std::vector<std::string>& extensions) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    // An empty list adds no pattern, and a GTK filter without rules matches no file.
    for (const auto& extension : extensions) gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    return filter;
}

}  // namespace vy::platform

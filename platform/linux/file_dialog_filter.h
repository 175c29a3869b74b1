#pragma once
// The file-open dialog's filters as GTK takes them: the page names each filter and its extensions.

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

namespace vy::platform {

// A glob for one extension in any letter case ("JPG" and "jpg" alike: the back end takes either);
// "*" stands for every file, with or without an extension.
std::string extension_pattern(std::string_view extension);

// A new filter (floating reference, as gtk_file_filter_new gives it) with that name and those extensions.
GtkFileFilter* dialog_filter(const std::string& name, const std::vector<std::string>& extensions);

}  // namespace vy::platform

/*
 * Lists mount points from the kernel's mount table and measures the space on a given one. The
 * table's text is split at line feeds and blanks first and its escapes are decoded after that, so
 * a blank inside a path can't end the field early. An unreadable table gives an empty list, a
 * failed size query no value.
 */
#include "platform/disks.h"

#include "platform/file_ops.h"

#include <sys/statvfs.h>

namespace vy::platform {
namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The table writes a blank as "\040", a tab as "\011", a line feed as "\012" and "\" as "\134".
std::string decode_field(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) &&
            is_octal(field[i + 2]) && is_octal(field[i + 3])) {
            // Three octal digits make one byte: "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> parse_mount_points(std::string_view table) {
    std::vector<std::string> points;
    while (!table.empty()) {
        const std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        const std::size_t first = line.find(' ');
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first + 1);
        // The mount point is the second field; with no further blank it runs to the end of the
        // line.
        const std::string_view point = line.substr(0, line.find(' '));
        if (!point.empty()) points.push_back(decode_field(point));
    }
    return points;
}

std::vector<std::string> disk_mount_points() {
    auto table = read_file("/proc/self/mounts");
    if (!table) return {};
    return parse_mount_points(*table);
}

std::optional<DiskUsage> disk_usage(const std::filesystem::path& mount_point) {
    struct statvfs info {};
    if (::statvfs(mount_point.c_str(), &info) != 0) return std::nullopt;
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is zero.
    const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return DiskUsage{static_cast<std::uint64_t>(info.f_blocks) * unit, static_cast<std::uint64_t>(info.f_bavail) * unit};
}

std::filesystem::path system_root_folder() { return "/"; }

}  // namespace vy::platform

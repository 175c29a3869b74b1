/*
 * Reads a JSON array of exactly two texts into a pair and hands back the failure otherwise.
 */
#include "records/command_args.h"

namespace vy::json {

Failure read_value(const Document& doc, const Node& n, std::pair<std::string, std::string>& out) {
    if (n.kind != Node::Kind::array) return doc.invalid_type(n, "a tuple of size 2");
    if (n.items.size() != 2) return doc.invalid_length(n.items.size(), "a tuple of size 2", n.end);
    // Filled apart from `out`, so a failing second text leaves `out` unchanged.
    std::pair<std::string, std::string> pair;
    if (Failure f = read_value(doc, n.items[0], pair.first)) return f;
    if (Failure f = read_value(doc, n.items[1], pair.second)) return f;
    out = std::move(pair);
    return std::nullopt;
}

}  // namespace vy::json

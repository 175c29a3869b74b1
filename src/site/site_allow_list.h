#pragma once
// The paths and queries the page may have the back end send to the site. The page decides what it asks
// for, so these lists are all that keeps its requests (and the access token) on the site's own endpoints:
// a path is compared whole, byte for byte, and nothing is normalised; a path with any form that could
// walk elsewhere (a dot segment, a doubled or back slash, "@", an encoded separator, a control character)
// is refused before any comparison.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vy {

// site_get: the public pages of the knowledge base and the launcher's public data.
bool is_allowed_public_path(std::string_view path);
// site_auth_get: the signed-in player's cabinet, notifications and Discord invite.
bool is_allowed_auth_get_path(std::string_view path);
// site_auth_post: the signed-in actions.
bool is_allowed_auth_post_path(std::string_view path);

// At most 8 pairs; keys of 1 to 20 ASCII letters; values of at most 100 characters without control
// characters (C0, DEL, C1). The client encodes them; any other character may stand in a value.
bool check_site_query(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace vy

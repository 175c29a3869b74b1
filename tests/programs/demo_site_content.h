#pragma once
// What the local services' site shows on the pages the launcher's views read: news, the Discord panel, the
// bosses, the rankings, the leveling places, a support ticket and the profile's characters.

#include "tests/fixtures/test_site.h"

namespace vy::testing {

// Sets the pages of `site`; `login` is the profile's game account that gets the characters.
void add_demo_site_content(TestSite& site, const std::string& login);

}  // namespace vy::testing

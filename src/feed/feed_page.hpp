#pragma once
// The stream's page: its markup, style and script, built into the bridge. It
// loads nothing from outside; names and labels reach it only as text.
#include <string>

namespace feed {

// The page with its inline script marked by nonce (the page's security policy
// runs only that script: no handler attribute a name might smuggle in), and
// the picture as it is now (the board's JSON, which writes no '<'), shown
// before the first event comes.
[[nodiscard]] std::string FeedPage(const std::string& nonce, const std::string& stateJson);

}  // namespace feed

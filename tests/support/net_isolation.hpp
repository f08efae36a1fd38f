#pragma once
// Gives this process (and the children it starts afterwards) a network
// namespace of its own with only a loopback interface, so that end-to-end
// tests running side by side never meet on the bridge's fixed port 33944.

namespace testing_support {

// True when the process now has a private loopback. Needs the right to create
// network namespaces (root, or unprivileged user namespaces); false otherwise,
// and the process stays where it was.
bool IsolateNetwork();

}  // namespace testing_support

#pragma once
// Process-wide signal set-up done once at start.

namespace plotdesk {

// A write to a socket whose peer has gone must come back as an error (EPIPE)
// instead of ending the process. Call at the top of main, before any thread.
void ignoreBrokenPipe();

}  // namespace plotdesk

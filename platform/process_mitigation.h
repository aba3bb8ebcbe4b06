#pragma once
// Mitigations the elevated process turns on for itself at its start.

namespace platform
{

// Asks the system not to follow, in this process, a junction that a
// non-administrator made (the redirection-trust policy), where the system
// offers it; its absence (older systems, Wine) is no failure.
void enforceRedirectionTrust();

}  // namespace platform

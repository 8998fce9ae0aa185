// The desktop keyring for derur-tool, and the Qt application it and the
// sessions run on.
#pragma once

#include <memory>

#include <platform/keyring.h>

namespace derur {

// Makes the process's QCoreApplication when there is none yet. It is never
// deleted: the tool ends with it.
void EnsureQtApplication();

// The keyring through QtKeychain; the Qt application is made at its first
// call, so a command that needs no password makes none.
std::unique_ptr<Keyring> MakeToolKeyring();

}  // namespace derur

#pragma once

#include <gio/gio.h>

#include <string>

namespace flumora::net {

// Path of one extra certificate authority (PEM) to trust besides the
// system's, so that local stand-in services can serve https: FLUMORA_EXTRA_CA.
std::string extraCertificateAuthorityPath();

// A database that trusts the system's certificate store and the certificates
// of the PEM file at extraCaPath (ignored when empty or unreadable).
// The caller owns the returned reference.
GTlsDatabase* newTlsDatabase(const std::string& extraCaPath);

}  // namespace flumora::net

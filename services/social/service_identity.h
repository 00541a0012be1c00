#pragma once

// The service's TLS identity, kept in its state folder: a certificate
// authority ("ca.pem", for clients to trust) and a server certificate it
// signed, made once and reused while the server certificate is still valid.

#include <optional>
#include <string>

#include "platform/net/testing/test_server.h"

namespace social_service {

struct Identity {
  std::string authorityPath;  // the folder's ca.pem
  flumora::net::testing::TlsIdentity server;
};

// Absent (with a message in *problem) when the folder cannot be made or written.
std::optional<Identity> loadOrCreateIdentity(const std::string& stateDir, std::string* problem);

}  // namespace social_service

#pragma once

// Loopback HTTP(S) servers for the tests of networking code, and a helper to
// run the main loop until something has happened.

#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/url.h"
#include "platform/net/http_headers.h"

namespace flumora::net::testing {

// Iterates the default main context until done() holds or the time is up.
bool runLoopUntil(const std::function<bool()>& done, double seconds = 10.0);
// Iterates the default main context for this long.
void runLoopFor(double seconds);

struct MultipartPart {
  HttpHeaders headers;
  std::string body;
};

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::optional<std::string> query;
  HttpHeaders headers;
  std::string body;
  // Parsed when the body is multipart/form-data that parses.
  std::vector<MultipartPart> parts;
};

struct TlsIdentity {
  std::string certificatePem;  // the server's certificate
  std::string privateKeyPem;
};

// An HTTP server on 127.0.0.1 with an ephemeral port. Handlers are chosen by
// exact path; other paths answer 404. Every request is recorded.
class TestServer {
 public:
  using Handler = std::function<void(SoupServerMessage* msg, const ReceivedRequest& request)>;

  explicit TestServer(std::optional<TlsIdentity> tls = std::nullopt);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  void on(const std::string& path, Handler handler);
  // A fixed answer for a path.
  void respond(const std::string& path, int status, std::string body = {},
               HttpHeaders headers = {});

  int port() const { return port_; }
  // The absolute URL of a path (with query) on this server.
  Url url(std::string_view pathAndQuery) const;
  const std::vector<ReceivedRequest>& requests() const { return requests_; }
  SoupServer* soupServer() const { return server_; }

  // Sets status, header fields and a whole body on a message.
  static void reply(SoupServerMessage* msg, int status, std::string_view body = {},
                    const HttpHeaders& headers = {});

 private:
  static void dispatch(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);

  SoupServer* server_ = nullptr;
  std::string scheme_;
  int port_ = 0;
  std::map<std::string, Handler> handlers_;
  std::vector<ReceivedRequest> requests_;
};

// A TCP server on 127.0.0.1 that answers every connection with fixed bytes,
// then closes it; it never speaks HTTP unless told to. Closing with the
// request unread resets the connection; with `readRequest` it first reads
// the request's head, so the close is an orderly end of the stream.
class RawSocketServer {
 public:
  explicit RawSocketServer(std::string reply, bool readRequest = false);
  ~RawSocketServer();
  RawSocketServer(const RawSocketServer&) = delete;
  RawSocketServer& operator=(const RawSocketServer&) = delete;

  int port() const { return port_; }
  Url url(std::string_view path) const;

 private:
  GSocketService* service_ = nullptr;
  std::string reply_;  // copied for the connection handler
  bool readRequest_ = false;
  int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int unusedPort();

// A certificate authority and a server certificate it signed for 127.0.0.1
// and localhost, made with fresh keys.
struct TestCertificates {
  std::string authorityPem;
  TlsIdentity server;
};
TestCertificates makeTestCertificates();

}  // namespace flumora::net::testing

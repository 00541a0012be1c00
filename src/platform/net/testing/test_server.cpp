/*
 * Implements the loopback test servers and the main-loop helpers. TestServer wraps a libsoup
 * server on an ephemeral IPv4 loopback port. Its dispatch records every request, including any
 * parsed multipart parts, before it looks up the handler for the exact path, so requests() also
 * lists requests that got a 404. Handlers run only while the test iterates the default main
 * context, for example with runLoopUntil. RawSocketServer answers raw TCP connections on worker
 * threads with fixed bytes.
 */
#include "platform/net/testing/test_server.h"

#include "platform/net/soup_headers.h"

namespace flumora::net::testing {

bool runLoopUntil(const std::function<bool()>& done, double seconds) {
  // The deadline is in monotonic microseconds: 0.5 seconds adds 500000.
  gint64 deadline = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    // A short wake-up keeps the deadline honest when nothing else is pending.
    guint tick = 0;
    // The callback zeroes tick when it fires, so afterwards tick shows whether the source is still
    // installed.
    tick = g_timeout_add(
        20,
        [](gpointer p) -> gboolean {
          *static_cast<guint*>(p) = 0;
          return G_SOURCE_REMOVE;
        },
        &tick);
    // This blocks until some source is ready; the 20 ms timeout bounds the wait, so done() and the
    // deadline are checked at least that often.
    g_main_context_iteration(nullptr, TRUE);
    // If another event woke the loop first, the timer is removed, so no leftover source writes to
    // this iteration's tick later.
    if (tick) g_source_remove(tick);
  }
  return true;
}

void runLoopFor(double seconds) {
  gint64 deadline = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
  // The extra second gives the inner limit room, so runLoopUntil's own limit never ends the wait
  // before this deadline.
  runLoopUntil([&] { return g_get_monotonic_time() > deadline; }, seconds + 1);
}

TestServer::TestServer(std::optional<TlsIdentity> tls) {
  GError* error = nullptr;
  SoupServerListenOptions options = SOUP_SERVER_LISTEN_IPV4_ONLY;
  if (tls) {
    // g_tls_certificate_new_from_pem reads the certificate and the key from one PEM text, so the
    // two are joined.
    std::string pem = tls->certificatePem + tls->privateKeyPem;
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    g_assert_no_error(error);
    server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", cert, nullptr));
    g_object_unref(cert);
    // HTTPS listening relies on the tls-certificate property set at construction above.
    options = SoupServerListenOptions(options | SOUP_SERVER_LISTEN_HTTPS);
    scheme_ = "https";
  } else {
    server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
    scheme_ = "http";
  }
  // A null path registers dispatch for every path; dispatch itself routes by exact path.
  soup_server_add_handler(server_, nullptr, dispatch, this, nullptr);
  // Port 0 asks for an ephemeral port; the actual port is read back from the server's URIs.
  soup_server_listen_local(server_, 0, options, &error);
  g_assert_no_error(error);
  GSList* uris = soup_server_get_uris(server_);
  // The first listening URI supplies the port that url() uses.
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

TestServer::~TestServer() {
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

void TestServer::on(const std::string& path, Handler handler) {
  // Registering the same path again replaces the earlier handler.
  handlers_[path] = std::move(handler);
}

void TestServer::respond(const std::string& path, int status, std::string body,
                         HttpHeaders headers) {
  on(path,
     [=](SoupServerMessage* msg, const ReceivedRequest&) { reply(msg, status, body, headers); });
}

Url TestServer::url(std::string_view pathAndQuery) const {
  return *Url::fromString(scheme_ + "://127.0.0.1:" + std::to_string(port_) +
                          std::string(pathAndQuery));
}

void TestServer::reply(SoupServerMessage* msg, int status, std::string_view body,
                       const HttpHeaders& headers) {
  soup_server_message_set_status(msg, status, nullptr);
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  std::optional<std::string> type;
  // Fields are appended, so repeated names stay separate.
  for (const auto& [name, value] : headers.fields()) {
    // The last Content-Type given becomes the body's type, because set_response sets Content-Type
    // itself; without one, the body goes out as text/plain.
    if (headerNameEquals(name, "Content-Type")) type = value;
    soup_message_headers_append(h, name.c_str(), value.c_str());
  }
  // SOUP_MEMORY_COPY makes libsoup copy the bytes, since body is only a view.
  soup_server_message_set_response(msg, type ? type->c_str() : "text/plain", SOUP_MEMORY_COPY,
                                   body.data(), body.size());
}

void TestServer::dispatch(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                          gpointer data) {
  auto* self = static_cast<TestServer*>(data);
  ReceivedRequest r;
  r.method = soup_server_message_get_method(msg);
  r.path = path;
  // query stays unset when the URI has none, which differs from an empty query after a bare "?".
  if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg))) r.query = q;
  SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(msg);
  r.headers = headersFromSoup(requestHeaders);
  // Flattening joins the received chunks into one buffer; a null data pointer for an empty body is
  // treated as an empty string.
  GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize size = 0;
  const char* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
  r.body.assign(bytes ? bytes : "", size);
  // This yields null unless the headers declare a multipart body that parses, and then parts stays
  // empty.
  if (SoupMultipart* multipart = soup_multipart_new_from_message(requestHeaders, body)) {
    for (int i = 0; i < soup_multipart_get_length(multipart); ++i) {
      SoupMessageHeaders* partHeaders = nullptr;
      GBytes* partBody = nullptr;
      // A part that cannot be read is skipped, and the loop goes on to the next.
      if (!soup_multipart_get_part(multipart, i, &partHeaders, &partBody)) continue;
      gsize n = 0;
      const char* p = static_cast<const char*>(g_bytes_get_data(partBody, &n));
      r.parts.push_back({headersFromSoup(partHeaders), std::string(p ? p : "", n)});
    }
    soup_multipart_free(multipart);
  }
  g_bytes_unref(body);
  // The request is recorded before dispatch, so 404 answers are recorded too. The handler gets a
  // reference into requests_, which stays valid only until the next request is appended.
  self->requests_.push_back(r);
  auto it = self->handlers_.find(r.path);
  if (it == self->handlers_.end())
    reply(msg, 404, "not found");
  else
    it->second(msg, self->requests_.back());
}

RawSocketServer::RawSocketServer(std::string reply, bool readRequest)
    : reply_(std::move(reply)), readRequest_(readRequest) {
  // A thread per connection, so a long reply cannot block the loop the client runs on.
  service_ = g_threaded_socket_service_new(4);
  // A loopback address with port 0 lets the listener pick a port, and effective reports the one
  // chosen; the service above runs at most four connection threads at once.
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* effective = nullptr;
  GError* error = nullptr;
  g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &error);
  g_assert_no_error(error);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
  g_object_unref(effective);
  g_object_unref(address);
  g_object_unref(loopback);
  // The reply belongs to the handler, not to this object: a worker thread may
  // still be writing it when the server is destroyed.
  struct Answer {
    std::string reply;
    bool readRequest;
  };
  // g_signal_connect_data gives ownership of the Answer to the closure, whose destroy callback
  // deletes it when the handler is disconnected or the service is finalized.
  g_signal_connect_data(
      service_, "run",
      G_CALLBACK(+[](GThreadedSocketService*, GSocketConnection* connection, GObject*,
                     gpointer data) -> gboolean {
        auto* answer = static_cast<const Answer*>(data);
        if (answer->readRequest) {
          GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
          std::string head;
          char c;
          // Reads one byte at a time until the blank line that ends the head, or until end of
          // stream or an error; any request body is left unread.
          while (head.find("\r\n\r\n") == std::string::npos &&
                 g_input_stream_read(in, &c, 1, nullptr, nullptr) == 1) {
            head += c;
          }
        }
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        g_output_stream_write_all(out, answer->reply.data(), answer->reply.size(), nullptr, nullptr,
                                  nullptr);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        // Returning TRUE marks the connection as handled, so no later run handler is called.
        return TRUE;
      }),
      new Answer{reply_, readRequest_},
      [](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags(0));
  // Accepting starts only now, after the run handler is connected.
  g_socket_service_start(service_);
}

RawSocketServer::~RawSocketServer() {
  // Stops accepting, then closes the listening socket so its port is released.
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  g_object_unref(service_);
}

Url RawSocketServer::url(std::string_view path) const {
  return *Url::fromString("http://127.0.0.1:" + std::to_string(port_) + std::string(path));
}

// Binding to port 0 makes the system pick a free loopback port, whose number is read back before
// the socket is closed.
int unusedPort() {
  GSocket* socket =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_socket_bind(socket, address, FALSE, nullptr);
  GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
  int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(address);
  g_object_unref(loopback);
  g_socket_close(socket, nullptr);
  g_object_unref(socket);
  return port;
}

}  // namespace flumora::net::testing

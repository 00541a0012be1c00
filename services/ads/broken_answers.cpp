/*
 * Turns an ad's response into one of several broken HTTP answers, written by hand on the raw
 * connection. answerBroken builds a heap Answer from the ad's headers and body, pauses the libsoup
 * message and queues an idle callback. After the handler has returned, that callback steals the
 * connection and calls Answer::write. The Answer holds references to the message, socket and
 * stream, and is deleted either right after write returns true or by the trickle timer when it
 * ends.
 */
#include "broken_answers.h"

#include <sys/socket.h>

#include <map>

namespace ad_service {

namespace {

// Built on first use; breakageNamed hands out pointers into it, which stay valid because the
// static lives until exit.
const std::map<std::string, Breakage>& names() {
  static const std::map<std::string, Breakage> table = {
      {"reset", Breakage::Reset},     {"truncated", Breakage::Truncated},
      {"huge", Breakage::Huge},       {"huge-chunked", Breakage::HugeChunked},
      {"trickle", Breakage::Trickle}, {"garbage", Breakage::Garbage},
  };
  return table;
}

// What the ad server's own headers hold instead of their values: numbers
// that are no numbers, URLs that are no web URLs, a byte that is no UTF-8
// and a control character.
const char* const kGarbageHeaders =
    "X-Ads-Refresh-Rate: soon\x01\r\n"
    "X-Ads-Tracking-Urls: javascript:alert(1) \xff\xfe ::: http:// /relative\r\n"
    "X-Ads-Click-Tracking-Urls: %%%% data:text/html,x\r\n"
    "X-Ads-Orientation: sideways\r\n"
    "X-Ads-Interstitial-Timeout: 1e999\r\n";

// Case-insensitive prefix test, so "x-ads-orientation" is dropped just like "X-Ads-Orientation".
bool isAdServerHeader(const char* name) { return g_ascii_strncasecmp(name, "X-Ads-", 6) == 0; }

// One broken answer under way on a connection taken from the server.
struct Answer {
  Breakage how;
  std::string head;  // status line and headers, blank line included
  std::string body;
  SoupServerMessage* msg = nullptr;
  GSocket* socket = nullptr;
  GIOStream* stream = nullptr;
  // Bytes of body the Trickle timer has sent, which is also the index of the next one.
  size_t trickled = 0;

  // Runs after Reset has already closed the socket, so it only drops the references when there is
  // nothing left to close.
  ~Answer() {
    if (stream) g_io_stream_close(stream, nullptr, nullptr);
    g_clear_object(&stream);
    g_clear_object(&socket);
    g_clear_object(&msg);
  }

  // Blocking writes, bounded by the socket's time-out; false once the
  // client has gone.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      gssize n =
          g_socket_send_with_blocking(socket, bytes.data(), bytes.size(), TRUE, nullptr, nullptr);
      // Zero or less covers a gone client, an error and the 15-second time-out; partial writes
      // loop for the rest.
      if (n <= 0) return false;
      bytes.remove_prefix(size_t(n));
    }
    return true;
  }

  void resetConnection() {
    // A zero linger turns the close into a reset.
    struct linger now {
      // Linger on with zero seconds.
      1, 0
    };
    setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    g_socket_close(socket, nullptr);
  }

  // Never shortens, so a body already at or over size comes back unchanged.
  std::string padded(size_t size) const {
    std::string out = body;
    if (out.size() < size) out.append(size - out.size(), ' ');
    return out;
  }

  // Writes the answer; false when it goes on from a timer.
  bool write() {
    switch (how) {
      case Breakage::Reset:
        // Declares the whole body but sends half; a 1001-byte body sends 500. The reset happens
        // even when these sends fail.
        if (send(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n") &&
            send(std::string_view(body).substr(0, body.size() / 2))) {
          g_usleep(100 * 1000);  // let the half arrive before the reset
        }
        resetConnection();
        return true;
      case Breakage::Truncated:
        // Declares twice the body's length, sends the body once, then shuts the write side, so the
        // client sees end of stream at half.
        send(head + "Content-Length: " + std::to_string(body.size() * 2) + "\r\n\r\n") &&
            send(body);
        g_socket_shutdown(socket, FALSE, TRUE, nullptr);
        return true;
      case Breakage::Huge: {
        std::string all = padded(kHugeBytes);
        send(head + "Content-Length: " + std::to_string(all.size()) + "\r\n\r\n") && send(all);
        return true;
      }
      case Breakage::HugeChunked: {
        if (!send(head + "Transfer-Encoding: chunked\r\n\r\n")) return true;
        std::string all = padded(kHugeBytes);
        constexpr size_t kChunk = 64 * 1024;
        // Each chunk is at most 64 KiB with a hex size line; a body padded to 9 MiB makes 144
        // chunks, then the zero chunk.
        for (size_t at = 0; at < all.size(); at += kChunk) {
          std::string_view piece = std::string_view(all).substr(at, kChunk);
          char size[32];
          g_snprintf(size, sizeof size, "%zx\r\n", piece.size());
          if (!send(size) || !send(piece) || !send("\r\n")) return true;
        }
        send("0\r\n\r\n");
        return true;
      }
      case Breakage::Trickle: {
        // With at least 121 bytes declared and the timer stopping after 120, at least one declared
        // byte never arrives.
        body = padded(kTrickleSeconds + 1);
        if (!send(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"))
          return true;
        g_timeout_add_seconds(
            1,
            [](gpointer data) -> gboolean {
              auto* a = static_cast<Answer*>(data);
              if (a->trickled < size_t(kTrickleSeconds) &&
                  a->send(std::string_view(a->body).substr(a->trickled++, 1))) {
                return G_SOURCE_CONTINUE;
              }
              delete a;
              return G_SOURCE_REMOVE;
            },
            this);
        // False keeps the idle callback from deleting the Answer, because the timer now owns it.
        return false;
      }
      case Breakage::Garbage:
        send(head + kGarbageHeaders + "Content-Length: " + std::to_string(body.size()) +
             "\r\n\r\n") &&
            send(body);
        return true;
    }
    return true;
  }
};

}  // namespace

const Breakage* breakageNamed(const std::string& fail) {
  auto it = names().find(fail);
  return it == names().end() ? nullptr : &it->second;
}

void answerBroken(SoupServerMessage* msg, Breakage how, SoupMessageHeaders* headers,
                  std::string body) {
  auto* a = new Answer{how, {}, std::move(body)};
  // Connection: close matches the stolen connection being closed after this one answer; write adds
  // the length header per breakage.
  a->head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n";
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, headers);
  const char *name, *value;
  while (soup_message_headers_iter_next(&it, &name, &value)) {
    // For Garbage, the ad's real ad-server headers are left out so only kGarbageHeaders carry
    // those names.
    if (how == Breakage::Garbage && isAdServerHeader(name)) continue;
    a->head += std::string(name) + ": " + value + "\r\n";
  }
  a->msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
  a->socket = G_SOCKET(g_object_ref(soup_server_message_get_socket(msg)));
  // Setting the status and pausing lets the handler return normally while libsoup writes nothing
  // itself.
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  soup_server_message_pause(msg);
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* a = static_cast<Answer*>(data);
        // Stolen here rather than in answerBroken, so the handler has finished first.
        a->stream = soup_server_message_steal_connection(a->msg);
        g_socket_set_timeout(a->socket, 15);
        if (a->write()) delete a;
        return G_SOURCE_REMOVE;
      },
      a);
}

}  // namespace ad_service

/*
 * Copies libsoup headers into HttpHeaders by appending each name and value the foreach visits.
 */
#include "platform/net/soup_headers.h"

namespace flumora::net {

HttpHeaders headersFromSoup(SoupMessageHeaders* headers) {
  HttpHeaders out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<HttpHeaders*>(data)->add(name, value);
      },
      &out);
  return out;
}

}  // namespace flumora::net

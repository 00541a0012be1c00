#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/net/testing/test_server.h"

using namespace flumora::net::testing;

namespace {

// The server answers on threads of its own; a connection still being answered
// when the server goes away must not read the server's freed reply (seen under
// AddressSanitizer).
TEST(RawSocketServer, AnswersOutliveTheServer) {
  for (int round = 0; round < 20; ++round) {
    auto server = std::make_unique<RawSocketServer>(std::string(64, 'r'));
    GSocketClient* client = g_socket_client_new();
    GSocketConnection* connection = g_socket_client_connect_to_host(
        client, "127.0.0.1", guint16(server->port()), nullptr, nullptr);
    ASSERT_TRUE(connection);
    // The accept happens on the loop; the answer then runs on a thread.
    for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
    server.reset();
    g_usleep(2000);
    g_object_unref(connection);
    g_object_unref(client);
  }
  g_usleep(50000);
}

}  // namespace

// Mail through a real SMTP server on loopback that requires STARTTLS and a
// login: what it accepted lands in its Maildir folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "../core/temp_dir.h"
#include "platform/core/files.h"
#include "platform/core/run_loop.h"
#include "platform/ui/smtp_transport.h"
#include "support/service_process.h"

using namespace flumora;
using namespace flumora::ui;

namespace {

// Starts the mail service on a fresh temporary directory and reads back what it stored. The
// service accepts only the user app with the password right.
struct MailServer {
  flumora::testing::TempDir dir;
  std::unique_ptr<flumora::testing::ServiceProcess> process;
  MailServer() {
    process = flumora::testing::ServiceProcess::start(
        "flumora-mail-service", {"--maildir", dir / "box", "--user", "app", "--password", "right"});
  }
  std::vector<std::string> delivered() const {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code overload makes a missing box/new directory yield an empty list instead of
    // throwing, and an unreadable file counts as an empty string.
    for (auto& e : std::filesystem::directory_iterator(dir / "box/new", ec))
      out.push_back(readFile(e.path().string()).value_or(""));
    return out;
  }
};

SmtpAccount account(const MailServer& server, const std::string& password) {
  SmtpAccount a;
  a.serverUrl = server.process->origin();
  a.user = "app";
  a.sender = "user@device.test";
  // The transport runs this command and takes its output as the password, so printf followed by
  // the text yields exactly that text.
  a.passwordCommand = "printf " + password;
  // Points at the certificate file the service writes into its state directory.
  a.extraCaFile = server.process->stateDir() + "/mail-cert.pem";
  a.timeoutSeconds = 10;
  return a;
}

ErrorPtr sendAndWait(SmtpTransport& t, const MailMessage& m) {
  bool done = false;
  ErrorPtr error;
  // The callback writes into locals by reference, so the main run loop is spun here until it
  // fires. A false from runUntil means it did not fire within the limit of 20.
  t.send(m, [&](ErrorPtr e) {
    done = true;
    error = e;
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, 20));
  return error;
}

MailMessage mailTo(std::vector<std::string> to) {
  MailMessage m;
  m.to = std::move(to);
  m.bcc = {"hidden@maker.test"};
  m.subject = "Request Flumora3.0";
  // The line starting with a dot checks SMTP dot-stuffing: the delivered copy must keep it with a
  // single dot.
  m.body = "Your message: \n.a line with a leading dot";
  return m;
}

TEST(SmtpTransport, SendsThroughStarttlsWithALoginAndNamesWhatWentWrong) {
  MailServer server;
  ASSERT_TRUE(server.process);

  EXPECT_FALSE(SmtpTransport::isLoopbackServer("smtp://mail.example.org"));
  EXPECT_TRUE(SmtpTransport::isLoopbackServer(server.process->origin()));

  SmtpTransport good(account(server, "right"));
  ErrorPtr e = sendAndWait(good, mailTo({"contact@maker.test"}));
  EXPECT_FALSE(e) << e->description();
  auto mails = server.delivered();
  ASSERT_EQ(mails.size(), 1u);
  const std::string& m = mails[0];
  EXPECT_NE(m.find("Return-Path: <user@device.test>"), std::string::npos) << m;
  // Bcc recipients receive the mail, but no Bcc header appears in the stored copy.
  EXPECT_NE(m.find("Delivered-To: contact@maker.test, hidden@maker.test"), std::string::npos);
  EXPECT_NE(m.find("From: user@device.test"), std::string::npos);
  EXPECT_NE(m.find("Subject: Request Flumora3.0"), std::string::npos);
  EXPECT_NE(m.find("\n.a line with a leading dot"), std::string::npos);
  EXPECT_EQ(m.find("Bcc:"), std::string::npos);

  // A server that accepted the mail and hung up before QUIT has it: sent.
  e = sendAndWait(good, mailTo({"hangup@maker.test"}));
  EXPECT_FALSE(e) << e->description();
  EXPECT_EQ(server.delivered().size(), 2u);

  // Each case must fail with an error in the mail domain, and with the given code unless that code
  // is 0.
  struct Case {
    const char* name;
    std::string password;
    std::vector<std::string> to;
    long code;  // 0: any code
  };
  const Case failures[] = {
      {"bad password", "wrong", {"contact@maker.test"}, 535},
      {"refused recipient", "right", {"refused@maker.test"}, 550},
      {"dropped connection", "right", {"drop@maker.test"}, 0},
      {"address that would add a command", "right", {"a@x.test>\r\nRCPT TO:<evil@x.test"},
       kMailErrorUnsafeAddress},
  };
  for (const Case& c : failures) {
    SmtpTransport t(account(server, c.password));
    e = sendAndWait(t, mailTo(c.to));
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->domain(), kMailErrorDomain) << c.name;
    if (c.code) {
      EXPECT_EQ(e->code(), c.code) << c.name << ": " << e->description();
    }
  }
  // None of the failing cases delivered anything.
  EXPECT_EQ(server.delivered().size(), 2u);

  // The password comes from its command or not at all.
  SmtpAccount failing = account(server, "right");
  // false exits with a failure and prints nothing, so the send must fail and nothing is delivered.
  failing.passwordCommand = "false";
  SmtpTransport noPassword(failing);
  e = sendAndWait(noPassword, mailTo({"contact@maker.test"}));
  ASSERT_TRUE(e);
  EXPECT_EQ(server.delivered().size(), 2u);
}

}  // namespace

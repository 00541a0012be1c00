/*
 * Tests mail formatting, Maildir delivery, the compose view controller and address checks.
 * formatMailMessage writes headers and body with CRLF line ends, choosing 7bit, quoted-printable
 * or base64 from the body's content. deliverToMaildir stores each message as a file in new.
 * MailComposeViewController hands its message to the transport set by setDefaultMailTransport and
 * reports Sent, Saved, Cancelled or Failed to its delegate. Tests that change the default
 * transport set it to nullptr or reset it before returning, because the setting persists after the
 * test.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "../core/temp_dir.h"
#include "platform/core/files.h"
#include "platform/core/run_loop.h"
#include "platform/sim/sim_backend.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/smtp_transport.h"
#include "platform/ui/window.h"

using namespace flumora;
using namespace flumora::ui;

namespace {

// The headers end at the first blank line. headerBlock keeps the last header's CRLF (+2), and
// bodyOf skips the whole CRLFCRLF (+4).
std::string headerBlock(const std::string& m) { return m.substr(0, m.find("\r\n\r\n") + 2); }
std::string bodyOf(const std::string& m) { return m.substr(m.find("\r\n\r\n") + 4); }

// Lists the entry names in a folder through GLib, which leaves out "." and "..". A folder that
// cannot be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (GDir* g = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* n = g_dir_read_name(g)) names.push_back(n);
    g_dir_close(g);
  }
  return names;
}

// The body uses bare LF breaks, so the tests can see them turned into CRLF.
MailMessage reportMail() {
  MailMessage m;
  m.from = "user@example.test";
  m.to = {"contact@maker.test"};
  m.subject = "Report Flumora3.0";
  m.body = "Please report the issue. \n \n \n Issue: \n \n Category: \n \n Title:";
  return m;
}

TEST(MailFormat, PlainAsciiMailIsSevenBitWithCrlfLines) {
  MailFormatOptions o;
  // A fixed date and Message-ID make the whole header block comparable as one string.
  o.date = 1700000000;
  o.messageId = "id1@host";
  MailMessage m = reportMail();
  m.cc = {"a@x.test", "b@x.test"};
  m.bcc = {"hidden@x.test"};
  std::string text = formatMailMessage(m, o);
  // Headers come in a fixed order, with Bcc present by default. An all-ASCII body is declared
  // text/plain and 7bit.
  EXPECT_EQ(headerBlock(text),
            "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
            "From: user@example.test\r\n"
            "To: contact@maker.test\r\n"
            "Cc: a@x.test, b@x.test\r\n"
            "Bcc: hidden@x.test\r\n"
            "Subject: Report Flumora3.0\r\n"
            "Message-ID: <id1@host>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: 7bit\r\n");
  EXPECT_EQ(bodyOf(text),
            "Please report the issue. \r\n \r\n \r\n Issue: \r\n \r\n Category: \r\n \r\n Title:");
  // includeBcc false drops the Bcc header, and isHTML switches the Content-Type to text/html.
  o.includeBcc = false;
  m.isHTML = true;
  std::string wire = formatMailMessage(m, o);
  EXPECT_EQ(wire.find("Bcc:"), std::string::npos);
  EXPECT_NE(wire.find("Content-Type: text/html; charset=UTF-8\r\n"), std::string::npos);
}

// A non-ASCII subject becomes a B-encoded UTF-8 word. A mainly Latin body becomes
// quoted-printable: '=' is written =3D, a space before a line break =20, and lines are broken to
// at most 76 characters. A body of only non-ASCII characters becomes base64 and must decode back
// to the same bytes.
TEST(MailFormat, NonAsciiTextIsQuotedPrintableOrBase64) {
  MailMessage m = reportMail();
  m.subject = "Grüße aus Zürich";
  m.body = "Grüße = viele\nline with trailing space \n" + std::string(100, 'a');
  std::string text = formatMailMessage(m);
  EXPECT_NE(text.find("Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgWsO8cmljaA==?=\r\n"), std::string::npos);
  EXPECT_NE(text.find("Content-Transfer-Encoding: quoted-printable\r\n"), std::string::npos);
  std::string body = bodyOf(text);
  EXPECT_EQ(body.substr(0, body.find("\r\n")), "Gr=C3=BC=C3=9Fe =3D viele");
  EXPECT_NE(body.find("trailing space=20\r\n"), std::string::npos);
  size_t start = 0;
  // Splits the body on CRLF. The last line has no CRLF, so end falls back to body.size().
  while (start < body.size()) {  // no encoded line longer than 76
    size_t end = body.find("\r\n", start);
    if (end == std::string::npos) end = body.size();
    EXPECT_LE(end - start, 76u);
    start = end + 2;
  }
  m.body = "日本語のテキスト";
  text = formatMailMessage(m);
  EXPECT_NE(text.find("Content-Transfer-Encoding: base64\r\n"), std::string::npos);
  gsize n = 0;
  guchar* decoded = g_base64_decode(bodyOf(text).c_str(), &n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), n), m.body);
  g_free(decoded);
  // Long subjects become several encoded words, each within 75 characters.
  std::string longSubject =
      encodeHeaderValue("Subject", std::string(40, 'x') + "é" + std::string(60, 'y'));
  EXPECT_NE(longSubject.find("?=\r\n =?UTF-8?B?"), std::string::npos);
}

// Delivery creates tmp, cur and new and writes the message into new. A second delivery gets a
// different name. When an ordinary file already sits at the target path, delivery fails with an
// error in kFileErrorDomain.
TEST(Maildir, DeliveryWritesOneFileIntoNewAndReportsFailures) {
  flumora::testing::TempDir dir;
  ErrorPtr error;
  auto path = deliverToMaildir(dir / "Outbox", "hello\r\n", &error);
  ASSERT_TRUE(path) << (error ? error->description() : "");
  EXPECT_EQ(path->rfind(dir / "Outbox/new/", 0), 0u);
  EXPECT_EQ(readFile(*path), "hello\r\n");
  for (const char* sub : {"tmp", "cur"}) EXPECT_TRUE(fileExists(dir / "Outbox/" + sub));
  auto second = deliverToMaildir(dir / "Outbox", "again", &error);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *path);
  ASSERT_FALSE(writeFileAtomically(dir / "plainfile", "x"));
  EXPECT_FALSE(deliverToMaildir(dir / "plainfile", "x", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kFileErrorDomain);
}

// Declares only DidFinish, and keeps every result in order along with the latest error.
struct ComposerRecorder : MailComposeDelegate {
  ComposerRecorder() : MailComposeDelegate({MailComposeCallback::DidFinish}) {}
  void didFinishWithResult(MailComposeViewController&, MailComposeResult r, ErrorPtr e) override {
    results.push_back(r);
    error = e;
  }
  std::vector<MailComposeResult> results;
  ErrorPtr error;
};

TEST(MailComposer, SendSaveAndCancelReportTheirResults) {
  sim::Environment env;
  flumora::testing::TempDir dir;
  // XDG folders point into the temporary directory, so the Drafts folder checked below is created
  // there.
  dir.useForXdg();
  // nullptr leaves no transport at all, and canSendMail is false. This differs from
  // resetDefaultMailTransport, used in a later test.
  setDefaultMailTransport(nullptr);
  EXPECT_FALSE(MailComposeViewController::canSendMail());
  setDefaultMailTransport(std::make_shared<MaildirTransport>(dir / "Outbox"));
  EXPECT_TRUE(MailComposeViewController::canSendMail());

  ComposerRecorder d;
  auto c = std::make_shared<MailComposeViewController>();
  c->setMailComposeDelegate(&d);
  c->setSubject("Request Flumora3.0");
  c->setToRecipients({"contact@maker.test"});
  c->setMessageBody("Your message: ", false);
  c->send();
  // send completes asynchronously: isSending holds until runPending lets the transport finish and
  // the delegate hears Sent.
  EXPECT_TRUE(c->isSending());
  env.runPending();
  ASSERT_EQ(d.results, std::vector<MailComposeResult>{MailComposeResult::Sent});
  std::vector<std::string> names = filesIn(dir / "Outbox/new");
  ASSERT_EQ(names.size(), 1u);
  const std::string& name = names[0];
  auto stored = readFile(dir / "Outbox/new/" + name);
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find("Subject: Request Flumora3.0\r\n"), std::string::npos);

  // What the user typed on the screen is what goes out; a recipient list
  // holding a comma inside one entry survives when not edited.
  auto edited = std::make_shared<MailComposeViewController>();
  edited->setToRecipients({"a@x.test,b@x.test"});
  // Loading the view fills the form. Changing only the subject leaves the To list as it was set,
  // so the one entry with a comma is not split into two.
  edited->view();
  edited->setSubject("old");
  EXPECT_EQ(edited->message().to, std::vector<std::string>{"a@x.test,b@x.test"});

  auto saved = std::make_shared<MailComposeViewController>();
  saved->setMailComposeDelegate(&d);
  // saveDraft reports Saved and creates the Drafts maildir under the XDG data folder. cancel
  // reports Cancelled.
  saved->saveDraft();
  auto cancelled = std::make_shared<MailComposeViewController>();
  cancelled->setMailComposeDelegate(&d);
  cancelled->cancel();
  cancelled->cancel();  // finished once only
  EXPECT_EQ(d.results,
            (std::vector<MailComposeResult>{MailComposeResult::Sent, MailComposeResult::Saved,
                                            MailComposeResult::Cancelled}));
  EXPECT_TRUE(fileExists(dir / "data/org.flumora.Flumora/Drafts/new"));

  auto failing = std::make_shared<MailComposeViewController>();
  failing->setMailComposeDelegate(&d);
  // With the transport pointed at the file delivered above, delivery fails, and the delegate hears
  // Failed with an error.
  setDefaultMailTransport(
      std::make_shared<MaildirTransport>(dir / "Outbox/new/" + name));  // a file, not a folder
  failing->send();
  env.runPending();
  EXPECT_EQ(d.results.back(), MailComposeResult::Failed);
  EXPECT_TRUE(d.error);
  setDefaultMailTransport(nullptr);
}

TextField* fieldNamed(View& root, const std::string& name) {
  // Compares by accessibility label, checking the view itself before its subviews depth-first.
  // Returns nullptr if nothing matches.
  if (auto* f = dynamic_cast<TextField*>(&root); f && f->accessibilityLabel() == name) return f;
  for (auto& s : root.subviews()) {
    if (auto* f = fieldNamed(*s, name)) return f;
  }
  return nullptr;
}

// The field with the keyboard stays in sight between the composer's bar and
// the keyboard's edge, whichever field it is, in both orientations; with no
// keyboard the form shows whole.
TEST(MailComposer, TheFieldWithTheKeyboardStaysInSightAboveIt) {
  sim::Environment env({360, 720});
  auto root = std::make_shared<ViewController>();
  env.window().setRootViewController(root);
  auto c = std::make_shared<MailComposeViewController>();
  root->presentModalViewController(c, false);
  const Size full[] = {{360, 720}, {720, 360}};
  // Each keyboard size is the full size less a keyboard's height: 720 - 470 = 250 upright, 360 -
  // 180 = 180 turned.
  const Size keyboard[] = {{360, 470}, {720, 180}};
  for (int turn = 0; turn < 2; ++turn) {
    for (const char* name : {"Message", "To", "Subject"}) {
      SCOPED_TRACE(std::string(name) + (turn ? " on its side" : " upright"));
      TextField* f = fieldNamed(*c->view(), name);
      ASSERT_NE(f, nullptr);
      env.window().resizeByBackend(full[turn]);
      // Editing begins on the field before the window shrinks. The layout must then keep the field
      // between the bar and the keyboard's top, at least 44 tall.
      f->editingChangedByUser(true);
      env.window().resizeByBackend(keyboard[turn]);
      Rect r = f->convertRectToView(f->bounds(), nullptr);
      EXPECT_GE(r.minY(), 52);  // below the bar of buttons
      EXPECT_LE(r.maxY(), keyboard[turn].height);
      EXPECT_GE(r.height(), 44);
      f->editingChangedByUser(false);
    }
    env.window().resizeByBackend(full[turn]);
    if (turn == 0) {
      TextField* message = fieldNamed(*c->view(), "Message");
      // Without a keyboard, upright, the Message field ends 8 points above the bottom: at 712 of
      // 720.
      EXPECT_EQ(message->convertRectToView(message->bounds(), nullptr).maxY(), 720 - 8)
          << "the whole form in sight upright without a keyboard";
    }
  }
}

// Without a mail account the prepared mail goes to the desktop's mail client,
// and the composer never says it was sent: that is up to the user there.
TEST(MailComposer, WithoutAnAccountTheMailClientGetsTheMailAndNothingClaimsSent) {
  sim::Environment env;
  // After the reset there is no account, so canSendMail follows whether the backend can open URLs.
  resetDefaultMailTransport();
  env.backend().urlsOpen = false;
  EXPECT_FALSE(MailComposeViewController::canSendMail());
  env.backend().urlsOpen = true;
  ASSERT_TRUE(MailComposeViewController::canSendMail());

  ComposerRecorder d;
  auto c = std::make_shared<MailComposeViewController>();
  c->setMailComposeDelegate(&d);
  c->setSubject("Report Flumora3.0");
  c->setToRecipients({"contact@maker.test"});
  c->setMessageBody("Issue: \n Title:", false);
  c->send();
  env.runPending();
  EXPECT_EQ(d.results, std::vector<MailComposeResult>{MailComposeResult::Saved});
  // The mail becomes a mailto URL with recipient, subject and body percent-encoded: @ as %40,
  // space as %20, colon as %3A and LF as %0A. The delegate hears Saved, not Sent.
  EXPECT_EQ(env.backend().openedURLs,
            std::vector<std::string>{"mailto:contact%40maker.test?subject=Report%20Flumora3.0&body="
                                     "Issue%3A%20%0A%20Title%3A"});
  resetDefaultMailTransport();
}

// Addresses from outside must not add headers or SMTP commands.
const char* const kUnsafeAddresses[] = {
    "a@x.test\r\nBcc: spy@x.test",       // a new header line
    "a@x.test>\r\nRCPT TO:<spy@x.test",  // ends the SMTP address, adds a command
    "a@x.test\nDATA",
    "Spy <spy@x.test>",
    "a@x.test\tb",
};

TEST(MailAddresses, ControlCharactersAndAngleBracketsAreRefused) {
  // Any control character (CR, LF, tab, NUL, DEL) or angle bracket makes an address unsafe.
  // Non-ASCII UTF-8 bytes and the empty string pass.
  for (const char* a : {"a@x.test", "first.last+tag@sub.x.test", "\xc3\xa4@x.test", ""})
    EXPECT_TRUE(isSafeMailAddress(a)) << a;
  for (const char* a : kUnsafeAddresses) EXPECT_FALSE(isSafeMailAddress(a)) << a;
  // The explicit length 10 keeps the byte after the NUL in the string_view.
  EXPECT_FALSE(isSafeMailAddress(std::string_view("a@x.test\0b", 10)));
  EXPECT_FALSE(isSafeMailAddress("a@x.test\x7f"));
}

TEST(MailAddresses, ComposerDropsUnsafeRecipientsAndEveryTransportRefusesThem) {
  sim::Environment env;
  flumora::testing::TempDir dir;
  dir.useForXdg();
  auto outbox = std::make_shared<MaildirTransport>(dir / "Outbox");
  setDefaultMailTransport(outbox);

  ComposerRecorder d;
  auto c = std::make_shared<MailComposeViewController>();
  c->setMailComposeDelegate(&d);
  // Unsafe entries are dropped from each list as it is set, leaving only the safe To address. The
  // stored file keeps no trace of the dropped ones.
  c->setToRecipients({"contact@maker.test", kUnsafeAddresses[0]});
  c->setCcRecipients({kUnsafeAddresses[1]});
  c->setBccRecipients({kUnsafeAddresses[3]});
  EXPECT_EQ(c->message().to, std::vector<std::string>{"contact@maker.test"});
  EXPECT_TRUE(c->message().cc.empty());
  EXPECT_TRUE(c->message().bcc.empty());
  c->send();
  env.runPending();
  ASSERT_EQ(d.results, std::vector<MailComposeResult>{MailComposeResult::Sent});
  std::vector<std::string> names = filesIn(dir / "Outbox/new");
  ASSERT_EQ(names.size(), 1u);
  const std::string& name = names[0];
  auto stored = readFile(dir / "Outbox/new/" + name);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find("spy@"), std::string::npos);

  for (const char* unsafe : kUnsafeAddresses) {
    MailMessage m = reportMail();
    m.cc = {unsafe};
    // Nothing listens there: a refusal by the check, not the network, has the code below.
    SmtpTransport smtp(SmtpAccount{"smtp://127.0.0.1:9", "", "app@device.test", "", "", 5});
    std::vector<ErrorPtr> errors;
    for (MailTransport* t :
         {static_cast<MailTransport*>(outbox.get()), static_cast<MailTransport*>(&smtp)}) {
      bool done = false;
      // Both transports are called through the MailTransport base, and each must call back with
      // kMailErrorUnsafeAddress in kMailErrorDomain. runUntil waits up to 10 for the callback, and
      // the ASSERT stops the test if it never comes.
      t->send(m, [&](ErrorPtr e) {
        errors.push_back(e);
        done = true;
      });
      ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 10));
    }
    for (const ErrorPtr& e : errors) {
      ASSERT_TRUE(e) << unsafe;
      EXPECT_EQ(e->domain(), kMailErrorDomain);
      EXPECT_EQ(e->code(), kMailErrorUnsafeAddress);
    }
  }
  EXPECT_EQ(filesIn(dir / "Outbox/new").size(), 1u) << "only the safe message was delivered";
  setDefaultMailTransport(nullptr);
}

}  // namespace

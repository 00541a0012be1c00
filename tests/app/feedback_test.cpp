/*
 * Drives the menu's action sheet, mail composer and notices. The Feedback fixture launches with
 * the one-time notice already marked as shown. It opens the action sheet through menu->action()
 * and reads back the last visible sheet, the presented composer and the files a MaildirTransport
 * delivered under Outbox/new. A mail choice presents a composer only after a transport has been
 * installed; without one nothing appears. Sent, failed and saved mails are told apart by the alert
 * that follows the composer's dismissal.
 */
#include <glib.h>

#include "app_fixture.h"
#include "platform/core/files.h"
#include "platform/ui/mail_composer.h"

using namespace flumora;
using namespace flumora::app;
using flumora::testing::AppTest;

namespace {

struct Feedback : AppTest {
  VantreoViewController* menu = nullptr;
  void SetUp() override {
    AppTest::SetUp();
    defaults->setBool(true, "didShowOneTimeAlert");
    menu = &launch();
  }
  // Returns the most recently shown sheet, or null when menu->action() showed none.
  std::shared_ptr<ui::ActionSheet> openActionMenu() {
    menu->action();
    auto sheets = ui::ActionSheet::visibleSheets();
    return sheets.empty() ? nullptr : sheets.back();
  }
  // Null when nothing is presented or the presented controller is not a mail composer.
  ui::MailComposeViewController* composer() {
    return dynamic_cast<ui::MailComposeViewController*>(menu->presentedViewController());
  }
  // Every file delivered to the outbox.
  std::vector<std::string> outbox() {
    std::vector<std::string> out;
    // A missing folder means nothing was delivered, so the result is an empty list.
    GDir* d = g_dir_open((dir / "Outbox/new").c_str(), 0, nullptr);
    if (!d) return out;
    while (const char* name = g_dir_read_name(d))
      out.push_back(*readFile(dir / "Outbox/new/" + name));
    g_dir_close(d);
    return out;
  }
};

TEST_F(Feedback, ActionMenuNumbersRequestReportAndDismissLast) {
  auto sheet = openActionMenu();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title(),
            "Flumora Action's Menu: Priority is given to broken links/crash reports and will be "
            "handled ASAP.");
  EXPECT_EQ(sheet->delegate(), menu);
  ASSERT_EQ(sheet->numberOfButtons(), 3);
  EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Request");
  EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Report");
  EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Dismiss");
  // Dismiss is the cancel button, and no button is destructive (-1).
  EXPECT_EQ(sheet->cancelButtonIndex(), 2);
  EXPECT_EQ(sheet->destructiveButtonIndex(), -1);

  // A transport is installed so that a mail choice could compose; Dismiss must still present
  // nothing.
  ui::setDefaultMailTransport(std::make_shared<ui::MaildirTransport>(dir / "Outbox"));
  sheet->tapButtonAtIndex(2);
  env.advance(1);
  EXPECT_EQ(menu->presentedViewController(), nullptr) << "Dismiss composes nothing";
}

TEST_F(Feedback, WithoutAWayToSendMailAChoiceShowsNothing) {
  // No transport is installed in this test, so Request finds no way to send and neither composes
  // nor alerts.
  openActionMenu()->tapButtonAtIndex(0);
  env.advance(1);
  EXPECT_EQ(menu->presentedViewController(), nullptr);
  EXPECT_TRUE(alerts().empty());
}

TEST_F(Feedback, BothMailsCarryTheirExactTextsAndASentRequestReachesTheOutbox) {
  ui::setDefaultMailTransport(std::make_shared<ui::MaildirTransport>(dir / "Outbox"));
  struct Row {
    long index;
    const char* subject;
    const char* body;
  };
  const Row rows[] = {
      {0, "Request Flumora3.0",
       "Please state your request and any additional important information regarding your request. "
       "\n \n Your "
       "message: "},
      {1, "Report Flumora3.0",
       "Please report the issue you encoutered or any broken video. \n \n \n Issue: \n \n "
       "Category: \n \n Title:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.subject);
    // Index 0 is Request and index 1 is Report, matching the sheet's button order.
    openActionMenu()->tapButtonAtIndex(row.index);
    env.advance(1);
    ui::MailComposeViewController* c = composer();
    ASSERT_TRUE(c);
    ui::MailMessage m = c->message();
    EXPECT_EQ(m.subject, row.subject);
    EXPECT_EQ(m.body, row.body);
    EXPECT_FALSE(m.isHTML);
    EXPECT_EQ(m.to, std::vector<std::string>{"feedback@flumora.example"});
    EXPECT_EQ(c->mailComposeDelegate(), menu);
    // Cancelling dismisses the composer without an alert, as the check after the loop confirms.
    c->cancel();
    env.advance(1);
    EXPECT_EQ(menu->presentedViewController(), nullptr);
  }
  EXPECT_TRUE(alerts().empty()) << "a cancelled mail gives no alert";

  openActionMenu()->tapButtonAtIndex(0);
  env.advance(1);
  // Sending dismisses the composer first; only then is the confirmation alert shown.
  composer()->send();
  env.advance(1);
  EXPECT_EQ(menu->presentedViewController(), nullptr) << "the composer goes before the alert";
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->title(), "Message Sent");
  EXPECT_EQ(shown[0]->message(),
            "Your e-mail has been sent! Thank you for your using Flumora by Flumora.example");
  EXPECT_EQ(shown[0]->delegate(), nullptr);
  EXPECT_EQ(shown[0]->buttonTitleAtIndex(0), "OK");
  // Exactly one file must be delivered. Its headers end in CRLF, and the body keeps the composed
  // text.
  auto mails = outbox();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("Subject: Request Flumora3.0\r\n"), std::string::npos);
  EXPECT_NE(mails[0].find("To: feedback@flumora.example\r\n"), std::string::npos);
  EXPECT_NE(mails[0].find(" Your message: "), std::string::npos);
}

TEST_F(Feedback, FailedSendingAlertsAndASavedDraftDoesNot) {
  // A file where the outbox folder should be: delivery fails.
  ASSERT_FALSE(writeFileAtomically(dir / "not-a-folder", "x"));
  // The transport points at a plain file, so delivering into it fails.
  ui::setDefaultMailTransport(std::make_shared<ui::MaildirTransport>(dir / "not-a-folder"));
  openActionMenu()->tapButtonAtIndex(1);
  env.advance(1);
  // Saving a draft dismisses the composer without an alert, even though the transport could not
  // deliver.
  composer()->saveDraft();
  env.advance(1);
  EXPECT_TRUE(alerts().empty());
  openActionMenu()->tapButtonAtIndex(1);
  env.advance(1);
  // Sending through the broken transport gives one "Sending Failed" alert with no delegate.
  composer()->send();
  env.advance(1);
  EXPECT_EQ(menu->presentedViewController(), nullptr);
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->title(), "Sending Failed");
  EXPECT_EQ(
      shown[0]->message(),
      "The message failed to send. Please verify you are connected to internet and try again");
  EXPECT_EQ(shown[0]->delegate(), nullptr);
}

TEST_F(Feedback, AboutNoticeNamesTheMakerAndItsDismissClosesAnOpenScreen) {
  menu->alert();
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->title(), "Flumora");
  EXPECT_EQ(shown[0]->message(), "Proudly brought to you by flumora.example, IT development.");
  EXPECT_EQ(shown[0]->delegate(), menu);
  shown[0]->tapButtonAtIndex(0);  // nothing open: only the notice closes
  EXPECT_TRUE(alerts().empty());

  // With a screen open, the notice's only button also dismisses that screen back to the menu.
  ASSERT_TRUE(open(*menu, "swapViews12:"));
  menu->alert();
  alerts()[0]->tapButtonAtIndex(0);
  env.advance(1);
  EXPECT_EQ(menu->presentedViewController(), nullptr);
}

TEST_F(Feedback, StreamingHelpKeepsItsCarriageReturnShape) {
  menu->alertm();
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->title(), "Flumora-Streaming");
  EXPECT_EQ(shown[0]->delegate(), menu);
  EXPECT_EQ(shown[0]->buttonTitleAtIndex(0), "Dismiss");
  const std::string text = shown[0]->message();
  // Lines are split on carriage returns only; the text holds no newline and does not end with one.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  ASSERT_NE(text.back(), '\r');
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t cr; (cr = text.find('\r', start)) != std::string::npos; start = cr + 1) {
    lines.push_back(text.substr(start, cr - start));
  }
  lines.push_back(text.substr(start));
  // 19 lines: an intro, a blank "  ", a heading, then eight pairs of a " " separator and a
  // numbered step. For example, step 1 is at index 4 and step 8 at index 18.
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[0].rfind("With wireless streaming, you can stream videos from your phone or "
                           "tablet to a TV receiver",
                           0),
            0u);
  EXPECT_EQ(lines[1], "  ");
  EXPECT_EQ(lines[2].rfind(" *Troubleshooting Streaming: ", 0), 0u);
  EXPECT_EQ(lines[2].substr(lines[2].size() - 3), "*  ");
  for (int step = 1; step <= 8; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(lines[size_t(1 + 2 * step)], " ");
    const std::string& s = lines[size_t(2 + 2 * step)];
    EXPECT_EQ(s.rfind(" " + std::to_string(step) + ") ", 0), 0u);
    // Every step line ends in a space except step 4.
    EXPECT_EQ(s.back() == ' ', step != 4);
  }
}

}  // namespace

/*
 * Implements the mail composer, a controller that shows recipient, subject and body fields and
 * ends by sending, saving a draft or cancelling. The setters write message_ and, once the view is
 * loaded, the matching field. syncFields reads the fields back before message() returns and before
 * a send or save. finish marks the controller finished and reports the result to its delegate. A
 * registry of live composers lets a delegate that is being destroyed detach itself from every
 * composer that still points at it.
 */
#include "platform/ui/mail_composer.h"

#include <glib.h>

#include <algorithm>
#include <unordered_set>

#include "platform/ui/application.h"

namespace flumora::ui {

namespace {

// Example: {"a", "b"} becomes "a, b", and an empty list becomes "".
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (auto& a : list) {
    if (!out.empty()) out += ", ";
    out += a;
  }
  return out;
}

// Every composer alive, for their delegates to leave; never destroyed.
std::unordered_set<MailComposeViewController*>& liveComposers() {
  // Allocated with new and never freed, so it stays usable from destructors that run during
  // program exit.
  static auto* s = new std::unordered_set<MailComposeViewController*>;
  return *s;
}

// Prepared recipients come from the caller, maybe from a web page: unsafe
// ones never reach the screen.
std::vector<std::string> safeOnly(std::vector<std::string> list) {
  // Failing entries are dropped silently, and the rest keep their order.
  std::erase_if(list, [](const std::string& a) { return !isSafeMailAddress(a); });
  return list;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  // Splits on every comma, trims each piece and drops empty ones: " a , ,b" gives {"a", "b"}.
  gchar** parts = g_strsplit(text.c_str(), ",", -1);
  for (gchar** p = parts; *p; ++p) {
    std::string s = g_strstrip(*p);
    if (!s.empty()) out.push_back(s);
  }
  g_strfreev(parts);
  return out;
}

// Buttons and fields a finger can hit: 44 points and a margin.
constexpr double kTouch = 44;
// The bar is 52 points high and each field row takes 48.
constexpr double kBar = kTouch + 8;
constexpr double kRow = kTouch + 4;
constexpr double kFormTop = 6;
// The message area never gets shorter than this while it has the room.
constexpr double kLeastMessage = 120;

// The composer's screen: the bar of buttons on top, always in sight, and the
// form below it. When the window is short (a keyboard up, a phone on its
// side) the message area shrinks first, then the form scrolls so that the
// field with the keyboard stays in sight.
class ComposerView : public View {
 public:
  explicit ComposerView(Rect frame) : View(frame) {}
  std::shared_ptr<View> bar;
  std::shared_ptr<ScrollView> form;
  std::vector<std::pair<std::shared_ptr<Label>, std::shared_ptr<TextField>>> fields;
  std::shared_ptr<TextField> body;

  // Example: a 320x480 view leaves 428 for the form. The four rows end at y 198, the message gets
  // 428-198-8 = 222, and the content exactly fills the form. At a height of 200 the room is 148,
  // the message falls back to 120, and the 326-high content scrolls.
  void layoutSubviews() override {
    double w = bounds().width(), h = bounds().height();
    bar->setFrame(Rect(0, 0, w, kBar));
    double room = std::max(0.0, h - kBar);
    form->setFrame(Rect(0, kBar, w, room));
    double y = kFormTop;
    for (auto& [label, field] : fields) {
      label->setFrame(Rect(8, y, 64, kTouch));
      field->setFrame(Rect(72, y, std::max(0.0, w - 80), kTouch));
      y += kRow;
    }
    double below = room - y - 8;
    // The message is at least 120 points, or the room less two top margins when that is smaller,
    // and never less than 44.
    double message = std::max({below, std::min(kLeastMessage, room - 2 * kFormTop), kTouch});
    body->setFrame(Rect(8, y, std::max(0.0, w - 16), message));
    form->setContentSize({w, y + message + 8});
    // Runs after setContentSize, so the scroll is clamped against the new content.
    keepEditedFieldInSight();
  }

  void keepEditedFieldInSight() {
    for (auto& [label, field] : fields) {
      // The negative inset grows the rect by 4 points above and below, so a margin shows around
      // the field.
      if (field->isEditing()) form->scrollRectToVisible(field->frame().insetBy(0, -4));
    }
    if (body->isEditing()) form->scrollRectToVisible(body->frame().insetBy(0, -kFormTop));
  }
};

}  // namespace

MailComposeDelegate::~MailComposeDelegate() {
  for (MailComposeViewController* c : liveComposers()) {
    // Clears the pointer so that finish never calls a destroyed delegate.
    if (c->mailComposeDelegate() == this) c->setMailComposeDelegate(nullptr);
  }
}

MailComposeViewController::MailComposeViewController()
    : ViewController("MailComposeViewController") {
  liveComposers().insert(this);
}

MailComposeViewController::~MailComposeViewController() { liveComposers().erase(this); }

// Checks only that a default transport exists; no message is attempted.
bool MailComposeViewController::canSendMail() { return defaultMailTransport() != nullptr; }

void MailComposeViewController::setSubject(std::string subject) {
  message_.subject = std::move(subject);
  if (subject_) subject_->setText(message_.subject);
}

void MailComposeViewController::setToRecipients(std::vector<std::string> to) {
  // The field shows the filtered list, so a dropped address never appears on screen.
  message_.to = safeOnly(std::move(to));
  if (to_) to_->setText(joined(message_.to));
}

void MailComposeViewController::setCcRecipients(std::vector<std::string> cc) {
  message_.cc = safeOnly(std::move(cc));
  if (cc_) cc_->setText(joined(message_.cc));
}

void MailComposeViewController::setBccRecipients(std::vector<std::string> bcc) {
  message_.bcc = safeOnly(std::move(bcc));
  if (bcc_) bcc_->setText(joined(message_.bcc));
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
  message_.body = std::move(body);
  message_.isHTML = isHTML;
  if (body_) body_->setText(message_.body);
}

// A recipient list typed on the screen replaces the prepared one only when
// it was edited, so that a list holding commas inside one entry survives.
void MailComposeViewController::syncFields() {
  // to_ is null until loadView. All the fields are created together there, so checking to_ covers
  // the rest.
  if (!to_) return;
  // An unchanged text keeps the prepared list. A prepared entry whose display name holds a comma
  // would otherwise be cut in two by split.
  if (to_->text() != joined(message_.to)) message_.to = split(to_->text());
  if (cc_->text() != joined(message_.cc)) message_.cc = split(cc_->text());
  if (bcc_->text() != joined(message_.bcc)) message_.bcc = split(bcc_->text());
  message_.subject = subject_->text();
  message_.body = body_->text();
}

MailMessage MailComposeViewController::message() const {
  // Lets a const read reflect the user's edits; it rewrites message_.
  auto* self = const_cast<MailComposeViewController*>(this);
  self->syncFields();
  return message_;
}

void MailComposeViewController::loadView() {
  Rect area = Application::shared().windowArea();
  double w = area.width(), h = area.height();
  auto root = std::make_shared<ComposerView>(Rect(0, 0, w, h));
  root->setBackgroundColor(Color::white());
  // ComposerView places its children itself in layoutSubviews.
  root->setAutoresizesSubviews(false);
  auto bar = std::make_shared<View>(Rect(0, 0, w, kBar));
  bar->setBackgroundColor(Color{0.45, 0.5, 0.58, 1});
  root->addSubview(bar);
  root->bar = bar;
  auto cancelButton = std::make_shared<Button>(ButtonType::Custom, Rect(6, 4, 70, kTouch));
  cancelButton->setTitle("Cancel");
  cancelButton->addTarget([this] { cancel(); });
  bar->addSubview(cancelButton);
  auto saveButton = std::make_shared<Button>(ButtonType::Custom, Rect(w / 2 - 35, 4, 70, kTouch));
  saveButton->setTitle("Save");
  // Flexible margins on both sides keep the Save button centred when the bar's width changes.
  saveButton->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin);
  saveButton->addTarget([this] { saveDraft(); });
  bar->addSubview(saveButton);
  sendButton_ = std::make_shared<Button>(ButtonType::Custom, Rect(w - 76, 4, 70, kTouch));
  sendButton_->setTitle("Send");
  sendButton_->setAutoresizingMask(AutoresizingFlexibleLeftMargin);
  sendButton_->addTarget([this] { send(); });
  bar->addSubview(sendButton_);
  auto form = std::make_shared<ScrollView>(Rect(0, kBar, w, std::max(0.0, h - kBar)));
  form->setClipsToBounds(true);
  form->setOpaque(false);
  root->addSubview(form);
  root->form = form;
  // The fields hold this handler and are subviews of root, so a strong capture would keep root
  // alive through its own subviews.
  std::weak_ptr<ComposerView> weakRoot = root;
  auto follow = [weakRoot](bool editing) {
    auto r = weakRoot.lock();
    if (r && editing) r->keepEditedFieldInSight();
  };
  // Rows are appended in call order, and that order sets their order in the layout.
  auto field = [&](const char* caption, const char* name, std::shared_ptr<TextField>& f,
                   const std::string& text) {
    auto l = std::make_shared<Label>();
    l->setText(caption);
    l->setTextColor(Color::gray(0.45));
    l->setFont(Font::system(15));
    form->addSubview(l);
    f = std::make_shared<TextField>();
    f->setText(text);
    f->setAccessibilityLabel(name);
    f->setEditingHandler(follow);
    form->addSubview(f);
    root->fields.emplace_back(l, f);
  };
  field("To:", "To", to_, joined(message_.to));
  field("Cc:", "Cc", cc_, joined(message_.cc));
  field("Bcc:", "Bcc", bcc_, joined(message_.bcc));
  field("Subject:", "Subject", subject_, message_.subject);
  body_ = std::make_shared<TextField>(Rect(), true);
  body_->setText(message_.body);
  body_->setAccessibilityLabel("Message");
  body_->setEditingHandler(follow);
  form->addSubview(body_);
  root->body = body_;
  root->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  // Lays out once before setView, so every frame and the content size exist from the start.
  root->layoutSubviews();
  setView(root);
}

void MailComposeViewController::send() {
  // Guards against a second send while one is in flight and against any action after finish.
  if (sending_ || finished_) return;
  syncFields();
  // Typed recipients never went through safeOnly, so the whole message is checked again here.
  if (ErrorPtr unsafe = checkMailAddresses(message_)) {
    finish(MailComposeResult::Failed, unsafe);
    return;
  }
  transport_ = defaultMailTransport();
  if (!transport_) {
    finish(MailComposeResult::Failed,
           Error::make(std::string(kMailErrorDomain), 1, "No mail transport is set up"));
    return;
  }
  sending_ = true;
  // The button stays disabled until the transport answers.
  if (sendButton_) sendButton_->setEnabled(false);
  std::weak_ptr<ViewController> weak = weak_from_this();
  transport_->send(message_, [this, weak](ErrorPtr error) {
    // If the controller is gone, the answer is ignored. Otherwise the lock keeps it alive through
    // finish.
    auto keep = weak.lock();
    if (!keep) return;
    sending_ = false;
    if (sendButton_) sendButton_->setEnabled(true);
    // Handed to a mail program is not sent: the user finishes it there.
    finish(error                           ? MailComposeResult::Failed
           : transport_->confirmsSending() ? MailComposeResult::Sent
                                           : MailComposeResult::Saved,
           error);
  });
}

void MailComposeViewController::saveDraft() {
  if (sending_ || finished_) return;
  syncFields();
  ErrorPtr error = checkMailAddresses(message_);
  auto folder = draftsFolder();
  if (!error && !folder)
    error = Error::make(std::string(kMailErrorDomain), 1, "No folder for drafts");
  // deliverToMaildir reports a failure through the error pointer, and the result below follows
  // that pointer.
  if (!error) deliverToMaildir(*folder, formatMailMessage(message_), &error);
  finish(error ? MailComposeResult::Failed : MailComposeResult::Saved, error);
}

void MailComposeViewController::cancel() {
  // Cancelling is refused while a send is in flight.
  if (sending_ || finished_) return;
  finish(MailComposeResult::Cancelled, nullptr);
}

void MailComposeViewController::finish(MailComposeResult result, ErrorPtr error) {
  // Set before the delegate runs, so a send, save or cancel started from inside the callback does
  // nothing. The lock keeps the controller alive if the delegate releases it.
  finished_ = true;
  auto keep = weak_from_this().lock();
  if (delegate_ && delegate_->implements(MailComposeCallback::DidFinish)) {
    delegate_->didFinishWithResult(*this, result, error);
  }
}

}  // namespace flumora::ui

// output_mail.h: an e-mail handed to the desktop's mail program with one attachment. On Linux
// the desktop's xdg-email composes it; the user sends it from the mail program. Tests install
// their own sender so that no mail program starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kavor::output {

struct MailMessage
{
    std::string subject, text;
    bool noDialog = false;
    std::string toAddress, toName;
    std::string fromAddress, fromName;
    std::string attachment; // a path; empty for none
};

// Result 0 is success; anything else failed (or the user cancelled).
using MailSender = std::function<int(const MailMessage&)>;

// Hands the message to the sender in place (the desktop's unless a test replaced it).
int SendMapiMail(const MailMessage& message);

// Test seam: installs a sender and returns the one it replaces; an empty sender restores the
// desktop's.
MailSender SetMailSender(MailSender sender);

// The arguments the desktop sender passes to xdg-email: subject, body, the attachment and the
// recipient. xdg-email has no sender field; the mail program's account sends.
std::vector<std::string> XdgEmailArguments(const MailMessage& message);

} // namespace kavor::output

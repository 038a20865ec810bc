// output_mail.h: an e-mail handed to the desktop's mail program with one attachment. On Linux
// the desktop's xdg-email composes it, or Thunderbird's composer when a sender is given and it is
// installed; the user sends it from the mail program. Tests install their own sender so that no
// mail program starts.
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

// The hand-over that carries a sender: a message with a sender address goes to Thunderbird's
// composer ("-compose" with to, subject, body, attachment and from) when that program is
// installed, so the mail leaves from the account of that address; otherwise to xdg-email.
// A "'" inside a value would end it early in the composer's list and becomes "’".
std::vector<std::string> ComposerArguments(const MailMessage& message);

// The program the desktop sender hands a message to: "thunderbird" or "xdg-email".
// `composerInstalled` says whether the composer that takes a sender is there.
std::string MailHandOver(const MailMessage& message, bool composerInstalled);

} // namespace kavor::output

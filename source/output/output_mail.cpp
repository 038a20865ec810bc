#include "output/output_mail.h"

#include <QProcess>
#include <QStringList>

namespace kavor::output {

namespace {

// xdg-email returns when the mail program has taken the message; a program that never answers
// counts as failed after a minute.
int DesktopSender(const MailMessage& message)
{
    QStringList arguments;
    for (const auto& a : XdgEmailArguments(message))
        arguments << QString::fromStdString(a);
    QProcess process;
    process.start(QStringLiteral("xdg-email"), arguments);
    if (!process.waitForStarted(10000))
        return -1;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(1000);
        return 1;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return 1;
    return process.exitCode();
}

MailSender& Sender()
{
    static MailSender sender = DesktopSender;
    return sender;
}

} // namespace

std::vector<std::string> XdgEmailArguments(const MailMessage& message)
{
    std::vector<std::string> args = {"--utf8"};
    args.insert(args.end(), {"--subject", message.subject});
    args.insert(args.end(), {"--body", message.text});
    if (!message.attachment.empty())
        args.insert(args.end(), {"--attach", message.attachment});
    if (!message.toAddress.empty())
        args.push_back(message.toAddress);
    return args;
}

int SendMapiMail(const MailMessage& message)
{
    return Sender()(message);
}

MailSender SetMailSender(MailSender sender)
{
    MailSender previous = Sender();
    Sender() = sender ? std::move(sender) : MailSender(DesktopSender);
    return previous;
}

} // namespace kavor::output

/*
 * Hands a mail message to a replaceable sender, which by default passes it to the desktop's mail
 * program. DesktopSender starts Thunderbird's composer detached when the message has a sender
 * address and the executable is found. It falls back to xdg-email, which it waits for, when either
 * is missing or the composer fails to start. The argument builders only build lists and start
 * nothing, so tests can check them. The active sender lives in one function-local static that
 * SendMapiMail calls and SetMailSender swaps.
 */
#include "output/output_mail.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace kavor::output {

namespace {

// xdg-email returns when the mail program has taken the message; a program that never answers
// counts as failed after a minute.
int DesktopSender(const MailMessage& message)
{
    const QString composer = QStandardPaths::findExecutable(QStringLiteral("thunderbird"));
    // The composer counts as installed only when findExecutable found a path for it.
    if (MailHandOver(message, !composer.isEmpty()) == "thunderbird") {
        // The composer hands the message to a running instance or starts one that stays open
        // with the user: it is not waited for.
        QStringList arguments;
        for (const auto& a : ComposerArguments(message))
            arguments << QString::fromStdString(a);
        if (QProcess::startDetached(composer, arguments))
            return 0;
    }
    QStringList arguments;
    for (const auto& a : XdgEmailArguments(message))
        arguments << QString::fromStdString(a);
    QProcess process;
    process.start(QStringLiteral("xdg-email"), arguments);
    // The result is -1 when xdg-email does not start within 10 seconds, 1 when it runs past a
    // minute or ends abnormally, and its own exit code otherwise.
    if (!process.waitForStarted(10000))
        return -1;
    if (!process.waitForFinished(60000)) {
        // The overdue process is killed and given a second to end before the failure is returned.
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
    // Options come first and the recipient last, as xdg-email's positional argument. An empty
    // recipient is left out rather than passed as an empty argument.
    args.insert(args.end(), {"--subject", message.subject});
    args.insert(args.end(), {"--body", message.text});
    if (!message.attachment.empty())
        args.insert(args.end(), {"--attach", message.attachment});
    if (!message.toAddress.empty())
        args.push_back(message.toAddress);
    return args;
}

std::vector<std::string> ComposerArguments(const MailMessage& message)
{
    auto quoted = [](const std::string& value) {
        std::string out = "'";
        for (char c : value) {
            if (c == '\'')
                out += "\xE2\x80\x99"; // ’
            else
                out += c;
        }
        return out + "'";
    };
    std::string fields;
    // Empty values are skipped, so no field appears without a value. Fields are joined by commas:
    // to "a@b" and subject "Hi" give "to='a@b',subject='Hi'".
    auto add = [&](const char* name, const std::string& value) {
        if (value.empty())
            return;
        if (!fields.empty())
            fields += ',';
        fields += std::string(name) + "=" + quoted(value);
    };
    add("to", message.toAddress);
    add("subject", message.subject);
    add("body", message.text);
    if (!message.attachment.empty()) {
        add("attachment",
            QUrl::fromLocalFile(QString::fromStdString(message.attachment))
                .toString(QUrl::FullyEncoded)
                .toStdString());
    }
    add("from", message.fromAddress);
    return {"-compose", fields};
}

std::string MailHandOver(const MailMessage& message, bool composerInstalled)
{
    return !message.fromAddress.empty() && composerInstalled ? "thunderbird" : "xdg-email";
}

int SendMapiMail(const MailMessage& message)
{
    return Sender()(message);
}

MailSender SetMailSender(MailSender sender)
{
    MailSender previous = Sender();
    // The previous sender is returned even when it was the desktop's own.
    Sender() = sender ? std::move(sender) : MailSender(DesktopSender);
    return previous;
}

} // namespace kavor::output

#include "shell/Global.h"

#include "ini_file.h"
#include "paths.h"
#include "server_address.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"
#include "shell/schema_upgrade.h"
#include "workstation.h"

#include "db/table.h"

#include <algorithm>
#include <cctype>

namespace kavor {

static TFormGlobal* global = nullptr;

TFormGlobal* FormGlobal()
{
    return global;
}

void SetFormGlobal(TFormGlobal* g)
{
    global = g;
}

TFormGlobal::TFormGlobal(const std::vector<std::string>& arguments, std::string programPath)
{
    values.programPath = std::move(programPath);
    if (!arguments.empty())
        values.databaseAlias = arguments.front();
    AdsMain.SetAliasName("QUILLMAREK");
    AdsMain.SetServerTypes({true, false, false});
}

static std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

db::ServerTypes ServerTypesFromLetters(const std::string& letters)
{
    db::ServerTypes types;
    types.remote = letters.find('R') != std::string::npos;
    types.local = letters.find('L') != std::string::npos;
    types.internet = letters.find('I') != std::string::npos;
    return types;
}

void ConnectAlias(const std::string& alias, db::Connection& connection, std::string& dataPath,
                  bool& dbConnectError)
{
    if (connection.Connected()) {
        ShowInfo("Connection für " + MaskedAddress(connection.AliasName()) + " besteht bereits");
        connection.Disconnect();
    }
    dbConnectError = false;

    // An alias file that is there but cannot be read says so: it is no missing alias. The
    // connection then stays as it is, as for an alias without a path.
    const auto read = IniFile::Read(WindowsFolder() / AliasFileName);
    if (!read)
        ShowError(read.Error());
    const IniFile ini = read ? *read : IniFile();
    std::string path = ini.ReadString("DATABASES", alias);
    // A server address is taken as written: ";" and "\\" may stand in its password.
    const bool server = db::IsServerPath(path);
    const auto semicolon = path.find(';');
    if (semicolon != std::string::npos && !server)
        path = path.substr(0, semicolon) + "\\";
    dataPath = path;
    if (path.empty())
        return;

    std::string letters = ini.ReadString("DataBasesFlags", alias);
    if (letters.empty()) {
        const std::string serverType = ini.ReadString(alias + "_Info", "ServerType");
        if (Upper(serverType) == "LOCAL")
            letters = "L";
        else if (Upper(serverType) == "REMOTE")
            letters = "R";
        else
            letters = serverType;
    }
    if (letters.empty())
        letters = "LR";

    connection.SetServerTypes(ServerTypesFromLetters(letters));
    connection.SetAliasName(alias);
    connection.SetConnectPath(server ? std::filesystem::path(path) : NativePath(path));
    try {
        connection.Connect();
    } catch (const db::Error& e) {
        // A server says why it refused, and a connection text that it is no address; a data
        // folder's failure is told by the fallback. An address written into the flags (or given
        // as the alias) by mistake shows no password.
        ShowError("Datenbankfehler (1) " + MaskedAddress(alias) + " / " + MaskedAddress(letters)
                  + (server || IsConnectionText(path) ? "\n" + MaskedClientText(e.what(), path)
                                                      : std::string()));
        dbConnectError = true;
    }
}

void TFormGlobal::StartUp()
{
    // 1
    values.started = true;
    DialogErrorHook = IgnoreDialogError;
    // 2: the program folder was given at creation and does not move.

    // 3
    ConnectAlias(values.databaseAlias, AdsMain, values.dataPath, values.dbConnectError);

    // 4
    bool valid = !values.dbConnectError && !values.dataPath.empty();
    if (valid) {
        try {
            valid = AdsMain.TableExists("_dbh.adt");
        } catch (const db::Error&) {
            valid = false;
        }
    }
    if (!valid) {
        AdsMain.Disconnect();
        AdsMain.SetServerTypes({true, false, false});
        values.dataPath = values.programPath + "Daten" + PathSeparator();
        AdsMain.SetConnectPath(NativePath(values.dataPath));
    }

    // 5. After a failed upgrade the program ends without touching the data further.
    const SchemaUpgradeOutcome upgrade = SchemaUpgrade(AdsMain);
    if (!upgrade.lines.empty()) {
        if (showMarkupBox) {
            showMarkupBox(upgrade.lines);
        } else {
            std::string text;
            for (const auto& line : upgrade.lines)
                text += line + "\n";
            ShowInfo(text);
        }
    }
    if (upgrade.terminate) {
        values.databaseFailed = true; // nothing more is written, not even at exit
        values.terminate = true;
        return;
    }

    // 6
    try {
        db::Table settings(AdsMain, "sys_var.adt");
        settings.SetIndexFieldNames("ID");
        EnsureOpen(settings);
        CloseNormalized(settings);
    } catch (const db::Error&) {
        ShowInfo("Datenbankfehler (2) " + MaskedAddress(AdsMain.AliasName()));
        values.databaseFailed = true;
        values.terminate = true;
        return;
    }

    // 7
    const HostAndIP host = GetHostAndIP();
    values.hostName = host.hostName;
    values.ipAddress = host.ipAddress;
    values.macAddress = GetMacAddress();

    // 8
    settings = ReadSystemSettings(AdsMain);

    // 9
    values.helpFile = values.programPath + HelpFileName;
}

} // namespace kavor

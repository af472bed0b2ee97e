#pragma once

// The shell completions dravon-doc writes, from the command table and the help each command
// prints, so Tab offers what --help lists.
#include <QList>
#include <QString>
#include <QStringList>

namespace dravon::doc
{

struct OptionInfo {
    QString shortName; // "p", or empty
    QString longName;  // "protocols", or empty
    QString value;     // "LIST", or empty for a switch
    QString text;
};

struct CommandInfo {
    QString name;
    QString text;
    QStringList verbs;   // adapters select|deselect, plan apply|diff|template
    QStringList choices; // the word after TARGET: dhcp mac|name|client-id
    QList<OptionInfo> options;
    QStringList formats;
};

// Every command's words, read from the command table and its help (in English).
QList<CommandInfo> commandInfos();
QString bashCompletion(const QList<CommandInfo>& infos);
QString zshCompletion(const QList<CommandInfo>& infos);
QString fishCompletion(const QList<CommandInfo>& infos);

} // namespace dravon::doc

// The shell completions: bash, zsh and fish, each from the same words of the command table and
// the commands' help, and the program itself asked for its adapters and last devices.
#include "dist/Completions.h"

#include "cli/Commands.h"
#include "dist/DocRoff.h"
#include "strings/Language.h"

#include <QRegularExpression>
#include <QSet>

namespace dravon::doc
{

namespace
{

QStringList protocolNames;

} // namespace

QList<CommandInfo> commandInfos()
{
    (void)dravon::SetLanguage(dravon::LCID_ENGLISH);
    static const QRegularExpression option(
        QStringLiteral("^  (?:-(\\w)(?:, |  | (?=<|[A-Z])))?(?:--([\\w-]+))? ?<?([A-Z]+)?>?  +(.*)$"));
    static const QRegularExpression formats(QStringLiteral("-f ([a-z|]+)"));
    static const QRegularExpression protocols(QStringLiteral("-p ([a-z0-9,]+)"));
    QSet<QString> allProtocols;
    QList<CommandInfo> infos;
    for (const Command& c : dravon::cli::commands()) {
        CommandInfo info;
        info.name = QString::fromLatin1(c.name);
        const QStringList entries = helpEntries(c, false);
        info.text = entries.first().section(QLatin1Char('\t'), 1);
        for (const QString& entry : entries) {
            const QStringList words = entry.section(QLatin1Char('\t'), 0, 0).split(QLatin1Char(' '));
            if (words.size() > 1 && words[1] == words[1].toLower() &&
                !words[1].startsWith(QLatin1Char('[')) && !words[1].startsWith(QLatin1Char('-')))
                info.verbs << words[1];
            if (words.size() > 2 && words[1] == QLatin1String("TARGET") &&
                words[2].contains(QLatin1Char('|')))
                info.choices = words[2].split(QLatin1Char('|'));
        }
        const QString help = helpOf(info.name, false);
        QSet<QString> seenFormats;
        for (auto it = formats.globalMatch(help); it.hasNext();)
            for (const QString& f : it.next().captured(1).split(QLatin1Char('|')))
                if (!seenFormats.contains(f)) {
                    seenFormats.insert(f);
                    info.formats << f;
                }
        for (auto it = protocols.globalMatch(help); it.hasNext();)
            for (const QString& p : it.next().captured(1).split(QLatin1Char(',')))
                if (!allProtocols.contains(p)) {
                    allProtocols.insert(p);
                    protocolNames << p;
                }
        for (const QString& line : help.split(QLatin1Char('\n'))) {
            const auto m = option.match(line);
            if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
                continue;
            info.options << OptionInfo{m.captured(1), m.captured(2), m.captured(3), m.captured(4).trimmed()};
        }
        infos << info;
    }
    return infos;
}

namespace
{

QString shellQuoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

QStringList optionWords(const CommandInfo& info, bool withValue)
{
    QStringList words;
    for (const OptionInfo& o : info.options) {
        if (!o.value.isEmpty() != withValue)
            continue;
        if (!o.shortName.isEmpty())
            words << QLatin1Char('-') + o.shortName;
        if (!o.longName.isEmpty())
            words << QStringLiteral("--") + o.longName;
    }
    return words;
}

// The shells ask the program itself for what changes on a machine: its adapters, and the
// devices of the last scan from the trace that scan left (when the settings name one).
const char kBashHelpers[] = R"sh(_dravon_adapters() {
    dravon adapters 2>/dev/null | cut -c3- | cut -d' ' -f1
}

_dravon_macs() {
    local ini=${DRAVON_SETTINGS_DIR:+$DRAVON_SETTINGS_DIR/machine/Dravon.ini}
    ini=${ini:-/etc/dravon/Dravon.ini}
    local trace
    trace=$(sed -n 's/^TracePath *= *//p' "$ini" 2>/dev/null | head -n 1)
    [ -n "$trace" ] && [ -r "$trace" ] || return 0
    sed -n 's/^Device: \([0-9A-F-]\{17\}\);.*/\1/p' "$trace" 2>/dev/null | sort -u
}
)sh";

// The case of one command in _dravon's 'case $command in'.
QString bashCommandCase(const CommandInfo& i)
{
    QString s;
    s += QStringLiteral("        %1)\n").arg(i.name);
    if (!i.formats.isEmpty())
        s += QStringLiteral(
                 "            case $prev in -f|--format) COMPREPLY=($(compgen -W '%1' -- \"$cur\")); "
                 "return ;; esac\n")
                 .arg(i.formats.join(QLatin1Char(' ')));
    s += QStringLiteral("            case $cur in -*) COMPREPLY=($(compgen -W '%1' -- \"$cur\")); return ;; "
                        "esac\n")
             .arg((optionWords(i, false) + optionWords(i, true)).join(QLatin1Char(' ')));
    if (!i.verbs.isEmpty()) {
        s += QStringLiteral("            if [ $n -eq 0 ]; then COMPREPLY=($(compgen -W '%1' -- \"$cur\")); "
                            "return; fi\n")
                 .arg(i.verbs.join(QLatin1Char(' ')));
        if (i.name == QLatin1String("adapters"))
            s += QStringLiteral("            [ $n -eq 1 ] && COMPREPLY=($(compgen -W \"$(_dravon_adapters)\" "
                                "-- \"$cur\"))\n");
        else
            s += QStringLiteral("            [ $n -eq 1 ] && COMPREPLY=($(compgen -f -- \"$cur\"))\n");
    } else if (dravon::cli::findCommand(i.name)->targetProtocols) {
        s +=
            QStringLiteral("            if [ $n -eq 0 ]; then COMPREPLY=($(compgen -W \"$(_dravon_macs)\" -- "
                           "\"$cur\")); return; fi\n");
        if (!i.choices.isEmpty())
            s += QStringLiteral("            [ $n -eq 1 ] && COMPREPLY=($(compgen -W '%1' -- \"$cur\"))\n")
                     .arg(i.choices.join(QLatin1Char(' ')));
    } else if (dravon::cli::findCommand(i.name)->leastArguments > 0) {
        s += QStringLiteral("            [ $n -eq 0 ] && COMPREPLY=($(compgen -f -- \"$cur\"))\n");
    }
    s += QStringLiteral("            ;;\n");
    return s;
}

// Text inside one word of zsh's _arguments.
QString zshQuoted(QString text)
{
    return text.replace(QLatin1Char('\''), QStringLiteral("'\\''"))
        .replace(QLatin1Char('['), QStringLiteral("\\["))
        .replace(QLatin1Char(']'), QStringLiteral("\\]"))
        .replace(QLatin1Char(':'), QStringLiteral("\\:"));
}

// One option's word in _arguments, with what its value takes.
QString zshOptionWord(const OptionInfo& o, const CommandInfo& i)
{
    QString names;
    if (!o.shortName.isEmpty() && !o.longName.isEmpty())
        names = QStringLiteral("{-%1,--%2}").arg(o.shortName, o.longName);
    else
        names = o.shortName.isEmpty() ? QStringLiteral("--") + o.longName : QLatin1Char('-') + o.shortName;
    QString value;
    if (o.value == QLatin1String("FORMAT"))
        value = QStringLiteral(":format:(%1)").arg(i.formats.join(QLatin1Char(' ')));
    else if (o.value == QLatin1String("LIST"))
        value = QStringLiteral(":protocols:_sequence compadd - %1").arg(protocolNames.join(QLatin1Char(' ')));
    else if (o.value == QLatin1String("ADAPTER"))
        value = QStringLiteral(":adapter:_dravon_adapters");
    else if (o.value == QLatin1String("FILE"))
        value = QStringLiteral(":file:_files");
    else if (o.value == QLatin1String("LANG"))
        value = QStringLiteral(":language:(en de)");
    else if (!o.value.isEmpty())
        value = QStringLiteral(":%1: ").arg(o.value.toLower());
    return QStringLiteral(" \\\n                    %1'[%2]%3'").arg(names, zshQuoted(o.text), value);
}

} // namespace

QString bashCompletion(const QList<CommandInfo>& infos)
{
    QStringList names;
    QStringList valueOptions{QStringLiteral("--lang")};
    for (const CommandInfo& i : infos) {
        names << i.name;
        for (const QString& o : optionWords(i, true))
            if (!valueOptions.contains(o))
                valueOptions << o;
    }
    QString s =
        QStringLiteral("# bash completion for dravon; generated by dravon-doc from the command table.\n\n");
    s += QString::fromUtf8(kBashHelpers);
    s += QStringLiteral(R"sh(
_dravon() {
    local cur prev command="" i n=0
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # The command, and how many arguments follow it before the word being completed.
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            %3) ((i++)) ;;
            -*) ;;
            *) if [ -z "$command" ]; then command=${COMP_WORDS[i]}; else ((n++)); fi ;;
        esac
    done
    case $prev in
        --lang) COMPREPLY=($(compgen -W 'en de' -- "$cur")); return ;;
        -p|--protocols)
            # The protocols not named yet, after those that are.
            local done="" last=$cur left="" p
            case $cur in *,*) done=${cur%,*},; last=${cur##*,} ;; esac
            for p in %1; do case ",$done" in *",$p,"*) ;; *) left="$left $p" ;; esac; done
            COMPREPLY=($(compgen -P "$done" -W "$left" -- "$last")); compopt -o nospace 2>/dev/null; return ;;
        -i|--adapter) COMPREPLY=($(compgen -W "$(_dravon_adapters)" -- "$cur")); return ;;
        -t|--timeout|-s|--scan-time) return ;;
        --set) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    if [ -z "$command" ]; then
        COMPREPLY=($(compgen -W '%2 --help --version --lang' -- "$cur"))
        return
    fi
    case $command in
)sh")
             .arg(protocolNames.join(QLatin1Char(' ')), names.join(QLatin1Char(' ')),
                  valueOptions.join(QLatin1Char('|')));
    for (const CommandInfo& i : infos)
        s += bashCommandCase(i);
    s += QStringLiteral("    esac\n}\ncomplete -F _dravon dravon\n");
    return s;
}

QString zshCompletion(const QList<CommandInfo>& infos)
{
    QString s =
        QStringLiteral("#compdef dravon\n# zsh completion for dravon; generated by dravon-doc from the "
                       "command table.\n\n");
    s += QStringLiteral(R"sh(_dravon_adapters() {
    local -a names
    names=(${(f)"$(dravon adapters 2>/dev/null | cut -c3- | cut -d' ' -f1)"})
    _describe -t adapters adapter names
}

_dravon_macs() {
    local ini=${DRAVON_SETTINGS_DIR:+$DRAVON_SETTINGS_DIR/machine/Dravon.ini}
    local trace
    trace=$(sed -n 's/^TracePath *= *//p' "${ini:-/etc/dravon/Dravon.ini}" 2>/dev/null | head -n 1)
    [[ -n $trace && -r $trace ]] || return 1
    local -a macs
    macs=(${(f)"$(sed -n 's/^Device: \([0-9A-F-]\{17\}\);.*/\1/p' $trace 2>/dev/null | sort -u)"})
    _describe -t macs 'device of the last scan' macs
}

_dravon() {
    local -a commands
    commands=(
)sh");
    for (const CommandInfo& i : infos)
        s += QStringLiteral("        '%1:%2'\n").arg(i.name, zshQuoted(i.text));
    s += QStringLiteral(R"sh(    )
    local curcontext=$curcontext state line
    _arguments -C '--lang[language of all texts]:language:(en de)' '(- *)--help[show the help]' \
        '(- *)--version[show the version]' '1:command:->command' '*::argument:->argument'
    case $state in
        command) _describe -t commands command commands ;;
        argument)
            case $line[1] in
)sh");
    for (const CommandInfo& i : infos) {
        s += QStringLiteral("                %1) _arguments").arg(i.name);
        for (const OptionInfo& o : i.options)
            s += zshOptionWord(o, i);
        if (!i.verbs.isEmpty())
            s += QStringLiteral(" \\\n                    '1:verb:(%1)' '2:%2'")
                     .arg(i.verbs.join(QLatin1Char(' ')), i.name == QLatin1String("adapters")
                                                              ? QStringLiteral("adapter:_dravon_adapters")
                                                              : QStringLiteral("file:_files"));
        else if (dravon::cli::findCommand(i.name)->targetProtocols) {
            s += QStringLiteral(" \\\n                    '1:target:_dravon_macs'");
            if (!i.choices.isEmpty())
                s += QStringLiteral(" '2:mode:(%1)'").arg(i.choices.join(QLatin1Char(' ')));
        } else if (dravon::cli::findCommand(i.name)->leastArguments > 0)
            s += QStringLiteral(" \\\n                    '1:file:_files'");
        s += QStringLiteral(" ;;\n");
    }
    s += QStringLiteral("            esac ;;\n    esac\n}\n\n_dravon \"$@\"\n");
    return s;
}

QString fishCompletion(const QList<CommandInfo>& infos)
{
    const auto fq = [](const QString& text) { return shellQuoted(text); };
    QStringList names;
    for (const CommandInfo& i : infos)
        names << i.name;
    QString s =
        QStringLiteral("# fish completion for dravon; generated by dravon-doc from the command table.\n\n");
    s += QStringLiteral(
             "function __dravon_adapters\n"
             "    dravon adapters 2>/dev/null | cut -c3- | cut -d' ' -f1\n"
             "end\n\n"
             "function __dravon_macs\n"
             "    set -l ini /etc/dravon/Dravon.ini\n"
             "    set -q DRAVON_SETTINGS_DIR; and set ini $DRAVON_SETTINGS_DIR/machine/Dravon.ini\n"
             "    set -l trace (sed -n 's/^TracePath *= *//p' $ini 2>/dev/null | head -n 1)\n"
             "    test -n \"$trace\" -a -r \"$trace\"; or return\n"
             "    sed -n 's/^Device: \\([0-9A-F-]\\{17\\}\\);.*/\\1/p' $trace 2>/dev/null | sort -u\n"
             "end\n\n"
             "# The protocols not named yet, after those that are: dcp, gives dcp,v1 and dcp,v2.\n"
             "function __dravon_protocols\n"
             "    set -l done (string match -r '^.*,' -- (commandline -ct))\n"
             "    for p in %1\n"
             "        contains -- $p (string split , -- $done); or echo $done$p\n"
             "    end\n"
             "end\n\n")
             .arg(protocolNames.join(QLatin1Char(' ')));
    s += QStringLiteral("complete -c dravon -f\n");
    s += QStringLiteral("complete -c dravon -l lang -x -a 'en de' -d 'Language of all texts'\n");
    s += QStringLiteral("complete -c dravon -n __fish_use_subcommand -l version -d 'Show the version'\n");
    for (const CommandInfo& i : infos)
        s += QStringLiteral("complete -c dravon -n __fish_use_subcommand -a %1 -d %2\n")
                 .arg(i.name, fq(i.text));
    for (const CommandInfo& i : infos) {
        const QString when = QStringLiteral("'__fish_seen_subcommand_from %1'").arg(i.name);
        for (const OptionInfo& o : i.options) {
            if (o.longName == QLatin1String("lang"))
                continue;
            QString line = QStringLiteral("complete -c dravon -n %1").arg(when);
            if (!o.shortName.isEmpty())
                line += QStringLiteral(" -s ") + o.shortName;
            if (!o.longName.isEmpty())
                line += QStringLiteral(" -l ") + o.longName;
            if (o.value == QLatin1String("FORMAT"))
                line += QStringLiteral(" -x -a '%1'").arg(i.formats.join(QLatin1Char(' ')));
            else if (o.value == QLatin1String("LIST"))
                line += QStringLiteral(" -x -a '(__dravon_protocols)'");
            else if (o.value == QLatin1String("ADAPTER"))
                line += QStringLiteral(" -x -a '(__dravon_adapters)'");
            else if (o.value == QLatin1String("FILE"))
                line += QStringLiteral(" -r -F");
            else if (!o.value.isEmpty())
                line += QStringLiteral(" -x");
            s += line + QStringLiteral(" -d ") + fq(o.text) + QLatin1Char('\n');
        }
        if (!i.verbs.isEmpty())
            s += QStringLiteral(
                     "complete -c dravon -n \"%1; and not __fish_seen_subcommand_from %2\" -a '%2'\n")
                     .arg(QStringLiteral("__fish_seen_subcommand_from ") + i.name,
                          i.verbs.join(QLatin1Char(' ')));
        if (i.name == QLatin1String("adapters"))
            s += QStringLiteral("complete -c dravon -n '__fish_seen_subcommand_from select deselect' -a "
                                "'(__dravon_adapters)'\n");
        else if (dravon::cli::findCommand(i.name)->targetProtocols)
            s += QStringLiteral("complete -c dravon -n %1 -a '(__dravon_macs)'\n").arg(when);
        if (!i.choices.isEmpty())
            s += QStringLiteral("complete -c dravon -n %1 -a '%2'\n")
                     .arg(when, i.choices.join(QLatin1Char(' ')));
        if (i.name == QLatin1String("plan") || i.name == QLatin1String("export"))
            s += QStringLiteral("complete -c dravon -n %1 -F\n").arg(when);
    }
    return s;
}

} // namespace dravon::doc

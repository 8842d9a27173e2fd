#pragma once
// How the tools take their command lines: the help written for people (each
// argument and option with the word it takes, its description wrapped within
// 80 columns, none of the option library's annotations, and examples), one
// syntax for the numbers, and the end of a command line they cannot take: a
// message in words that names the option or value (with its control
// characters escaped and a long value cut), after the tool's name on
// standard error, and status 2; --help and --version print and end with
// status 0.
//
// Every tool ends with one scheme of statuses: 0 when it did its work, 1 when
// it could not (a mesh that cannot be loaded, an output that cannot be
// written, too little memory), 2 for a command line it does not take.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "scene/outside_text.h"

constexpr int commandLineStatus = 2;

// The numbers of every tool's options: decimal digits and nothing else (no
// sign, no space, no other base), between least and most.
inline std::optional<std::uint64_t> wholeNumber(const std::string& text, std::uint64_t least, std::uint64_t most)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::uint64_t value = std::stoull(text);
    if (value < least || value > most)
        return std::nullopt;
    return value;
}

// A number of bytes: digits with an optional K, M, G or T (either case) for
// 1024 bytes to the power 1 to 4, such as 512M.
inline std::optional<std::uint64_t> sizeNumber(const std::string& text, std::uint64_t least, std::uint64_t most)
{
    const std::string units = "KMGT";
    std::string digits = text;
    int power = 0;
    if (!digits.empty()) {
        const std::size_t unit = units.find(char(std::toupper((unsigned char)digits.back())));
        if (unit != std::string::npos) {
            power = int(unit) + 1;
            digits.pop_back();
        }
    }
    const std::optional<std::uint64_t> count = wholeNumber(digits, 0, most);
    if (!count || (power > 0 && *count > (most >> (10 * power))))
        return std::nullopt;
    const std::uint64_t value = *count << (10 * power);
    if (value < least || value > most)
        return std::nullopt;
    return value;
}

// A decimal number such as 2 or 0.25: digits, then a point and digits.
inline std::optional<double> decimalNumber(const std::string& text)
{
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "0" : text.substr(point + 1);
    if (whole.empty() || whole.size() > 9 || whole.find_first_not_of("0123456789") != std::string::npos ||
        fraction.empty() || fraction.size() > 9 || fraction.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stod(whole + "." + fraction);
}

// A value from the command line as a message echoes it: cut after its
// first 40 bytes (at the start of a character), so that a long value gives
// a short line. The message escapes it.
inline std::string cutValue(const std::string& text)
{
    constexpr std::size_t kept = 40;
    std::string shown = text;
    if (text.size() > kept + 20) {
        std::size_t cut = kept;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        shown = text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
    }
    // Spaces at either end are part of the value: shown inside quotes.
    if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
        shown = "\"" + shown + "\"";
    return shown;
}

// The help text: the man pages are made from it, so it reads as a page does.
class PlainHelp : public CLI::Formatter {
public:
    static constexpr std::size_t width = 80;
    static constexpr std::size_t descriptionColumn = 24;

    // text in lines of at most width columns, each starting at column indent;
    // the first continues a line already column columns long.
    static std::string wrapped(const std::string& text, std::size_t indent, std::size_t column)
    {
        std::istringstream words(text);
        std::string out;
        std::size_t at = column;
        for (std::string word; words >> word;) {
            const std::size_t shown = columns(word);
            if (at > indent && at + 1 + shown > width) {
                out += "\n" + std::string(indent, ' ');
                at = indent;
            } else if (at > indent || (at == indent && !out.empty())) {
                out += ' ';
                ++at;
            } else if (at < indent) {
                out += std::string(indent - at, ' ');
                at = indent;
            }
            out += word;
            at += shown;
        }
        return out;
    }

    // The examples after the options, each command with what it does.
    std::string make_footer(const CLI::App* app) const override
    {
        const std::string footer = app->get_footer();
        return footer.empty() ? "" : footer + "\n";
    }

    std::string make_description(const CLI::App* app) const override
    {
        const std::string description = app->get_description();
        return description.empty() ? "" : wrapped(description, 0, 0) + "\n\n";
    }

    // The word the option takes, as the tool named it; the option library
    // adds its checks' descriptions after a colon.
    std::string make_option_opts(const CLI::Option* option) const override
    {
        if (!option->get_option_text().empty())
            return " " + option->get_option_text();
        const std::string name = option->get_type_name();
        if (option->get_type_size() == 0 || name.empty())
            return "";
        return " " + name.substr(0, name.find(':'));
    }

    std::string make_option(const CLI::Option* option, bool positional) const override
    {
        std::string left = "  ";
        if (positional)
            left += option->get_name();
        else
            left += make_option_name(option, false) + make_option_opts(option);
        if (positional && option->get_expected_max() > 1)
            left += " ...";
        const std::string description = option->get_description();
        if (columns(left) + 2 <= descriptionColumn)
            return left + wrapped(description, descriptionColumn, columns(left)) + "\n";
        return left + "\n" + std::string(descriptionColumn, ' ') +
               wrapped(description, descriptionColumn, descriptionColumn) + "\n";
    }

private:
    // Columns a terminal gives the text: one per character of UTF-8.
    static std::size_t columns(const std::string& text)
    {
        std::size_t shown = 0;
        for (unsigned char c : text)
            shown += (c & 0xC0) != 0x80;
        return shown;
    }
};

// The examples of a tool's help: each command, then what it does.
inline void addExamples(CLI::App& app, std::initializer_list<std::pair<std::string, std::string>> examples)
{
    std::string footer = "Examples:\n";
    for (const auto& [command, what] : examples) {
        const std::string left = "  " + command;
        const bool oneLine = left.size() + 2 <= PlainHelp::descriptionColumn;
        footer += left + (oneLine ? "" : "\n") +
                  PlainHelp::wrapped(what, PlainHelp::descriptionColumn, oneLine ? left.size() : 0) + "\n";
    }
    app.footer(footer);
}

// The option library's message in words: a missing value named with the
// word it takes, and every long word of it cut.
inline std::string commandLineMessage(const CLI::App& app, const CLI::ParseError& e)
{
    std::string message = e.what();
    const std::size_t colon = message.find(": ");
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && colon != std::string::npos) {
        const std::string name = message.substr(0, colon);
        const CLI::Option* option = app.get_option_no_throw(name);
        std::string word = "a value";
        if (option) {
            word = option->get_option_text().empty() ? option->get_type_name() : option->get_option_text();
            word = word.substr(0, word.find(':'));
        }
        const int least = option ? option->get_expected_min() : 1;
        const std::size_t received = message.find("received ");
        if (least > 1)
            message = name + " needs at least " + std::to_string(least) + " values (" + word + "); it has " +
                      (received == std::string::npos ? "none" : message.substr(received + 9));
        else
            message = name + " needs its value: " + name + " " + word;
    } else if (const std::size_t equals = message.find(" = "); dynamic_cast<const CLI::ConversionError*>(&e) &&
                                                               colon != std::string::npos &&
                                                               equals != std::string::npos) {
        // Every value is taken as text and checked by the tool: only a flag given a value is left.
        const std::string name = message.substr(colon + 2, equals - colon - 2);
        message = name + " takes no value, not " + message.substr(equals + 3);
    } else if (const std::size_t excludes = message.find(" excludes ");
               dynamic_cast<const CLI::ExcludesError*>(&e) && excludes != std::string::npos) {
        message = message.substr(0, excludes) + " and " + message.substr(excludes + 10) + " cannot be given together";
    }
    std::istringstream words(message);
    std::string cut;
    for (std::string word; std::getline(words, word, ' ');)
        cut += (cut.empty() ? "" : " ") + cutValue(word);
    return shownText(cut);
}

// Nothing when the tool is to go on with its parsed options, else its exit status.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv)
{
    auto formatter = std::make_shared<PlainHelp>();
    formatter->label("Positionals", "Arguments");
    app.formatter(formatter);
    const auto refuse = [&](const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\nRun with --help for the options.\n", app.get_name().c_str(),
                     commandLineMessage(app, e).c_str());
        return commandLineStatus;
    };
    // The help and the version are the tool's work then: a standard output
    // that does not take them is status 1.
    const auto printed = [&](const std::string& text) {
        errno = 0;
        if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
            return 0;
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", app.get_name().c_str(),
                     errno ? std::strerror(errno) : "one of its writes failed");
        return 1;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return printed(app.help());
    } catch (const CLI::CallForVersion& e) {
        return printed(std::string(e.what()) + "\n");
    } catch (const CLI::RequiredError& missing) {
        // The option library reports a missing argument before a word it does
        // not know, which is the likelier fault: parsed again with nothing
        // required, the line names that word if there is one.
        for (CLI::Option* option : app.get_options())
            option->required(false);
        app.clear();
        try {
            app.parse(argc, argv);
        } catch (const CLI::ParseError& other) {
            if (!dynamic_cast<const CLI::CallForHelp*>(&other) && !dynamic_cast<const CLI::CallForVersion*>(&other))
                return refuse(other);
        }
        return refuse(missing);
    } catch (const CLI::ParseError& e) {
        return refuse(e);
    }
    return std::nullopt;
}

// A check of an option's text that names what is wrong with it; check gives
// the message, or an empty text when the value is good. The option's
// type_name says in the help what it takes.
template <class Check>
CLI::Validator textCheck(Check check)
{
    return CLI::Validator([check](std::string& text) { return check(text); }, "");
}

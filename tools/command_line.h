#pragma once
// How the tools take their command lines: the help written for people (each
// option with the word it takes, its description wrapped within 80 columns,
// none of the option library's annotations), and the end of a command line
// they cannot take: the option library's message, naming the option or
// value (with its control characters escaped), after the tool's name on
// standard error, and status 2; --help and
// --version print and end with status 0.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "scene/outside_text.h"

constexpr int commandLineStatus = 2;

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

// Nothing when the tool is to go on with its parsed options, else its exit status.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv)
{
    app.formatter(std::make_shared<PlainHelp>());
    const auto refuse = [&](const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\nRun with --help for the options.\n", app.get_name().c_str(),
                     shownText(e.what()).c_str());
        return commandLineStatus;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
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

#pragma once
// How the tools end a command line they cannot take: the option library's
// message, naming the option or value (with its control characters escaped),
// after the tool's name on standard error, and status 2; --help and
// --version print and end with status 0.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "scene/outside_text.h"

constexpr int commandLineStatus = 2;

// Nothing when the tool is to go on with its parsed options, else its exit status.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\nRun with --help for the options.\n", app.get_name().c_str(),
                     shownText(e.what()).c_str());
        return commandLineStatus;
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

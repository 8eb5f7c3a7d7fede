// Puts the process's numeric locale on one that writes a decimal comma (as Qt programs set their
// users' locales) for a scope, and back to "C" at its end. The locale is compiled into a folder
// of the test's own with localedef; Available() is false where the system cannot build it.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/ScopedEnvironment.h"
#include "support/TempDirectory.h"

namespace OrvelTest {

class ScopedDecimalCommaLocale {
public:
    ScopedDecimalCommaLocale() {
        std::ofstream(mFolder / "comma.src") << kSource;
        const std::string command = "localedef -c -i '" + (mFolder / "comma.src").string() +
                                    "' -f ANSI_X3.4-1968 '" + (mFolder / "comma").string() +
                                    "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1) {
            return;
        }
        mAvailable = std::setlocale(LC_NUMERIC, "comma") != nullptr && PrintsComma();
    }
    ~ScopedDecimalCommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    ScopedDecimalCommaLocale(const ScopedDecimalCommaLocale&) = delete;
    ScopedDecimalCommaLocale& operator=(const ScopedDecimalCommaLocale&) = delete;

    bool Available() const { return mAvailable; }

private:
    static constexpr const char* kSource =
        "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
        "LC_COLLATE\ncopy \"POSIX\"\nEND LC_COLLATE\n"
        "LC_MONETARY\ncopy \"POSIX\"\nEND LC_MONETARY\n"
        "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n"
        "LC_TIME\ncopy \"POSIX\"\nEND LC_TIME\n"
        "LC_MESSAGES\ncopy \"POSIX\"\nEND LC_MESSAGES\n";

    static bool PrintsComma() {
        char text[16];
        std::snprintf(text, sizeof(text), "%g", 0.5);
        return std::string(text) == "0,5";
    }

    TempDirectory mFolder{"orvellocale"};
    ScopedEnvironment mLocalePath{"LOCPATH", mFolder.Path().c_str()};
    bool mAvailable = false;
};

}  // namespace OrvelTest

// SPDX-License-Identifier: MIT
#include "platform/runtime/locale.h"

#include <gtest/gtest.h>

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

using Environment = std::map<std::string, std::string>;

// Every variable setlocale() and the toolkit's translations read.
const char* const locale_variables[] = {
    "LANG",    "LANGUAGE",   "LC_ALL",       "LC_CTYPE",       "LC_NUMERIC",
    "LC_TIME", "LC_COLLATE", "LC_MONETARY",  "LC_MESSAGES",    "LC_PAPER",
    "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION",
};

Environment locale_environment() {
    Environment set;
    for (const char* name : locale_variables)
        if (const char* value = std::getenv(name))
            set[name] = value;
    return set;
}

void set_locale_environment(const Environment& environment) {
    for (const char* name : locale_variables)
        unsetenv(name);
    for (const auto& [name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
}

// The test process's own locale variables come back after each case.
class LocaleEnvironment : public testing::Test {
protected:
    void TearDown() override { set_locale_environment(saved); }

    const Environment saved = locale_environment();
};

// What the toolkit does with the environment: setlocale(LC_ALL, ""), then the character set.
std::optional<std::string> character_set_the_toolkit_sees() {
    const locale_t locale = newlocale(LC_ALL_MASK, "", nullptr);
    if (!locale)
        return std::nullopt;
    std::string set = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return set;
}

TEST_F(LocaleEnvironment, GivesTheToolkitUtf8CharactersAndKeepsTheRest) {
    struct Case {
        Environment before;
        Environment after;
    } cases[] = {
        // A cron job, a fresh root: nothing set.
        {{}, {{"LC_CTYPE", "C.UTF-8"}}},
        {{{"LANG", "C"}}, {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}},
        // LC_ALL would outrank LC_CTYPE; every other category keeps its value.
        {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}},
         {{"LANG", "de_DE.UTF-8"},
          {"LC_CTYPE", "C.UTF-8"},
          {"LC_NUMERIC", "POSIX"},
          {"LC_TIME", "POSIX"},
          {"LC_COLLATE", "POSIX"},
          {"LC_MONETARY", "POSIX"},
          {"LC_MESSAGES", "POSIX"},
          {"LC_PAPER", "POSIX"},
          {"LC_NAME", "POSIX"},
          {"LC_ADDRESS", "POSIX"},
          {"LC_TELEPHONE", "POSIX"},
          {"LC_MEASUREMENT", "POSIX"},
          {"LC_IDENTIFICATION", "POSIX"}}},
        {{{"LC_CTYPE", "C"}, {"LC_MESSAGES", "de_DE.UTF-8"}, {"LANGUAGE", "de"}},
         {{"LC_CTYPE", "C.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}, {"LANGUAGE", "de"}}},
        // A locale this system lacks: the toolkit's translations still follow its language.
        {{{"LANG", "xx_YY.UTF-8@euro"}},
         {{"LANG", "xx_YY.UTF-8@euro"},
          {"LANGUAGE", "xx_YY"},
          {"LC_CTYPE", "C.UTF-8"},
          {"LC_NUMERIC", "C.UTF-8"},
          {"LC_TIME", "C.UTF-8"},
          {"LC_COLLATE", "C.UTF-8"},
          {"LC_MONETARY", "C.UTF-8"},
          {"LC_MESSAGES", "C.UTF-8"},
          {"LC_PAPER", "C.UTF-8"},
          {"LC_NAME", "C.UTF-8"},
          {"LC_ADDRESS", "C.UTF-8"},
          {"LC_TELEPHONE", "C.UTF-8"},
          {"LC_MEASUREMENT", "C.UTF-8"},
          {"LC_IDENTIFICATION", "C.UTF-8"}}},
        // Already UTF-8: nothing changes.
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LANGUAGE", "de"}},
         {{"LC_ALL", "de_DE.UTF-8"}, {"LANGUAGE", "de"}}},
        {{{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "C"}}, {{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "C"}}},
    };
    for (const Case& c : cases) {
        set_locale_environment(c.before);
        SCOPED_TRACE(testing::PrintToString(c.before));
        UseUtf8CharacterType();
        EXPECT_EQ(locale_environment(), c.after);
        EXPECT_EQ(character_set_the_toolkit_sees(), "UTF-8");
    }
}

// The process's own locale is the toolkit's to set: texts go on being taken byte for byte.
TEST_F(LocaleEnvironment, LeavesTheProcesssLocaleAlone) {
    set_locale_environment({{"LC_ALL", "C"}});
    const std::string before = std::setlocale(LC_ALL, nullptr);
    UseUtf8CharacterType();
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

} // namespace
